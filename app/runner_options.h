// Command-line options of the program (window and headless runner).
#pragma once
#include <cstdint>
#include <optional>
#include <ostream>
#include <set>
#include <string>
#include <vector>

namespace runner {

struct Options {
    bool headless = false;
    bool help = false;
    int width = 0, height = 0;  // 0: the mode's default
    std::optional<unsigned> seed;
    std::optional<int64_t> frames;
    std::string dataDir;                 // "" = the mode's default store
    std::string scriptFile;              // "-" = standard input
    std::string recordFile;              // window: where the recording of this run goes
    std::string replayFile;              // window: the recording to play
    int64_t dumpEvery = 0;
    std::set<int64_t> dumpAt;
    int game = -1, level = 0, speed = 0;  // --game shortcut
    std::string assetDir;
    double monkeySeconds = 0;
    bool quitAnswerYes = false;  // headless: the answer to "Quit?"
    std::string date;            // the records' date ("YYYY-MM-DD"); "": today's
    bool fullscreen = false;
    std::optional<bool> afterglow;  // window: switch the LCD's afterglow (and keep the choice)
    std::string renderer = "auto";      // window: "software", "accelerated" or "auto"
    std::string screenshot;
    bool verbose = false;
};

// nullopt and *error for a bad command line.
std::optional<Options> parseOptions(const std::vector<std::string>& args, std::string* error);
// The options of the program's command line (argv[1] on); nullopt after saying why on `err`.
std::optional<Options> parseCommandLine(int argc, char** argv, std::ostream& err);
// The --help text; defaultAssets: where the assets are without --assets.
std::string usageText(const std::string& defaultAssets);

}  // namespace runner
