// Recordings of play: what a window run needs to be played again, written in the runner's
// script format. A header of '#' lines (the script's comments) gives the program's version, the
// seed, the size, the game started directly and the saves the run started from; then every
// press, release and cancel of the console's buttons with its frame (from keys, pads and touches
// alike), the window going to the background and coming back, and each answer to "Quit?"
// ("# quit-answer FRAME yes|no"); "# end FRAME" closes it. The window plays one again
// (--replay), and the headless runner takes one as its --script and gives the same boards.
#pragma once
#include <cstdint>
#include <iosfwd>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/runner_options.h"
#include "app/runner_script.h"
#include "frame/console_command.h"

namespace runner {

// The program's version and the commit it was built from, e.g. "0.1.0+1a2b3c4d5e".
const char* programVersion();

struct QuitAnswer {
    int64_t frame = 0;
    bool yes = false;
};

struct Recording {
    std::string version;
    unsigned seed = 0;
    int width = 0, height = 0;
    int game = -1, level = 0, speed = 0;
    std::vector<std::string> saved;  // brick::savedPlayState() lines
    std::optional<int64_t> end;
    std::vector<QuitAnswer> quitAnswers;  // in the order they were given
};

// The header of a script's text: nullopt when the text is not a recording (its first line is
// not "# vexmo recording"); a recording with a bad header line is nullopt with *error set.
std::optional<Recording> readRecording(std::string_view text, std::string* error);
// The header lines of a recording, each ending in a newline.
std::string recordingHeader(const Recording& r);
// What the command line left open comes from the recording: the seed, the size, the game.
void applyRecording(const Recording& r, Options& options);
// One line when the recording was made by another version of the program; "" when not.
std::string versionWarning(const Recording& r, const std::string& file);

// Writes a recording as the window plays, line by line. A line that cannot be written now (the
// disk full) is kept in memory and written with the next one that can; a recording that could
// not be written by its end is said lost in one line (on the stream given to start).
class Recorder {
public:
    Recorder();
    ~Recorder();
    Recorder(const Recorder&) = delete;
    Recorder& operator=(const Recorder&) = delete;

    // Adds a file written as the run goes: a run that dies keeps what it played there. False and
    // *error when it cannot be written.
    bool addFile(const std::string& file, std::string* error);
    // Adds a file that gets the recording whole at the end: it is written beside it and renamed
    // over it then, so a run cut short leaves an earlier file of that name as it was.
    bool addFileReplacedAtTheEnd(const std::string& file, std::string* error);
    // Adds a file that is made only when the first press (or lifecycle event, or answer) is
    // written: a run without any leaves the kept recordings as they were. makeFile returns its
    // path ("" for none).
    void addFileAtFirstEvent(std::function<std::string()> makeFile);
    bool recording() const { return !files_.empty() || makeLater_; }
    void start(const Recording& header, std::ostream& err);
    // A command of a button that took effect, as the router tells it: a press, or the release
    // or cancel of a press it took (a press a page took never reached the game, and a back
    // key's release alone would be a whole press).
    void note(int64_t frame, const brick::ButtonCommand& command);
    void note(int64_t frame, Lifecycle event);
    void noteQuitAnswer(int64_t frame, bool yes);
    void finish(int64_t frame);
    // Lines written so far (to tell when the files have grown).
    uint64_t linesWritten() const { return lines_; }

private:
    struct File;
    bool add(const std::string& file, bool replacedAtTheEnd, std::string* error);
    void write(const std::string& text);
    void writeEvent(const std::string& text);
    void lose(File& file, const std::string& why);
    std::vector<std::unique_ptr<File>> files_;
    std::ostream* err_ = nullptr;
    std::function<std::string()> makeLater_;
    std::string header_;
    uint64_t lines_ = 0;
};
// The recordings of the last runs, in DIR/replays: "replay-1.script" the newest, then
// "replay-2.script" and "replay-3.script". Makes room for a new one (each moves one place on,
// the oldest goes) and returns its path; "" when DIR is "".
std::string makeRoomForRecentRecording(const std::string& dataDir);
inline constexpr int kRecentRecordings = 3;

}  // namespace runner
