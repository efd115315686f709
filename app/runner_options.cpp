/*
 * Turns the command line into an Options value or a single error message. parseCommandLine() drops
 * the program name and hands the rest to parseOptions(), which walks the arguments from left to
 * right, checks each value as it is read and stops at the first mistake. Conflicts between two
 * options are looked for after the walk, since options may come in any order. The usage text is
 * written by hand beside the parser, so a new option needs an entry in both.
 */
#include "app/runner_options.h"

#include <charconv>

#include "engine/from_chars.h"

namespace runner {

namespace {
// Succeeds only when the whole string is the number: for "12x" the conversion stops at the x, so
// end falls short and the result is false. out may have been written even then, so a caller must
// not use it after a failure.
template <class T>
bool parseNumber(const std::string& s, T& out) {
    auto [end, ec] = vx::fromChars(s.data(), s.data() + s.size(), out);
    return ec == std::errc() && end == s.data() + s.size();
}

bool parseSize(const std::string& s, int& w, int& h) {
    // "1080x1920" splits at index 4 into 1080 and 1920. A second x stays in the height part and
    // makes that fail. Zero, negative and oversized values are left to the caller.
    auto x = s.find('x');
    if (x == std::string::npos) return false;
    return parseNumber(s.substr(0, x), w) && parseNumber(s.substr(x + 1), h);
}
// "2027-01-02": a year, a month 01 to 12 and a day 01 to 31.
bool isDate(const std::string& s) {
    // The length is tested first, so the fixed positions read here and below exist.
    if (s.size() != 10 || s[4] != '-' || s[7] != '-') return false;
    for (size_t i : {0, 1, 2, 3, 5, 6, 8, 9})
        if (s[i] < '0' || s[i] > '9') return false;
    // Both parts are known to be two digits by now, so stoi cannot throw. The day is not compared
    // with the length of the month: "2027-02-31" passes.
    const int month = std::stoi(s.substr(5, 2)), day = std::stoi(s.substr(8, 2));
    return month >= 1 && month <= 12 && day >= 1 && day <= 31;
}

}  // namespace

std::string usageText(const std::string& defaultAssets) {
    std::string text = R"(Usage: vexmo [options]

Without --headless the console opens in a window.

  --headless            run without a window, frame by frame, as fast as possible
  --size WxH            visible size in pixels (window default 540x960, headless 1080x1920);
                        a window of another shape shows the console in its largest 9:16 box
  --seed N              seed of the random numbers
  --frames N            stop after N frames (window: with --screenshot)
  --data-dir DIR        where the saved games live (headless default: a fresh store in memory)
  --script FILE         events "FRAME ACTION TARGET", one per line ("-" = stdin);
                        ACTION press, release, tap or cancel; TARGET left right up down
                        action onoff music reset sp like back, a page menu keys settings
                        records replays (its key), or close background foreground (the
                        window's close button, hidden or minimised, back again)
  --record FILE         window: also write the recording of this run to FILE (the last three
                        runs' recordings are kept in DIR/replays of the data directory)
  --replay FILE         window: play a recording again (headless: give it as --script)
  --dump-every N        headless: print the state every N frames (and at the end)
  --dump-at F1,F2,...   headless: print the state at these frames
  --quit-answer yes|no  headless: the answer to "Quit?" (default no)
  --date YYYY-MM-DD     the date new bests are kept under on the records page (default today)
  --monkey SECONDS      headless: random presses through every scene for SECONDS of play,
                        checking the game's invariants
  --game N --level L [--speed S]
                        start game N (0 construction, 1 tank, 2 car, 3 breaker, 4 shooter)
  --assets DIR          where the game's assets are (default: ASSETS)
  --fullscreen          window: start full screen (F11 switches)
  --afterglow on|off    window: a cell that goes dark fades out like a real LCD's (G switches;
                        the choice is kept with the saved games)
  --renderer R          window: software, accelerated or auto (default: the GPU's renderer,
                        SDL's software renderer where OpenGL is itself drawn in software)
  --screenshot FILE     window: write a PNG of the window after --frames frames, then exit
  --verbose             debug log lines on standard error
  --help                this text

Keys in the window: arrows or WASD = pad, Space = action, Enter or P = S/P, R = RESET,
M = MUSIC, O = ON/OFF, L = like, Escape or Backspace = back, F11 = full screen,
G = the LCD's afterglow, F1 = the keys, Tab = the menu, F2 = settings, F3 = records (keys and
pad buttons can be changed on the settings page).
Game pad: d-pad or left stick = pad, A = action, Start = S/P, Back = back, Y = the menu.
)";
    // Replaces the first "ASSETS" in capitals, 6 letters long. The word must stay in the text,
    // since replace() throws when find() has found nothing, and must not appear in capitals any
    // earlier.
    text.replace(text.find("ASSETS"), 6, defaultAssets);
    return text;
}

// Options that are not given keep the defaults of Options. One that takes a single value and is
// given twice keeps the last, while a second --dump-at adds its frames to the first. error may be
// null when the caller needs no message.
std::optional<Options> parseOptions(const std::vector<std::string>& args, std::string* error) {
    Options o;
    // Returning nullopt from here lets each check below store its message and leave in one
    // statement.
    auto bad = [&](const std::string& what) {
        if (error) *error = what;
        return std::nullopt;
    };
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        // Takes the next argument whatever it looks like, so "--record --headless" means a file
        // named "--headless". Moving i on keeps the loop from reading the value as an option; the
        // result is false when the option came last.
        auto value = [&](std::string& out) {
            if (i + 1 >= args.size()) return false;
            out = args[++i];
            return true;
        };
        std::string v;
        // --help only sets a flag and the walk goes on, so a wrong option after it is still an
        // error.
        if (a == "--headless") o.headless = true;
        else if (a == "--help" || a == "-h") o.help = true;
        else if (a == "--fullscreen") o.fullscreen = true;
        else if (a == "--afterglow") {
            if (!value(v) || (v != "on" && v != "off")) return bad("--afterglow wants on or off");
            o.afterglow = v == "on";
        }
        else if (a == "--renderer") {
            // The value is written into o before it is checked; that does no harm, because o is
            // given up when bad() returns.
            if (!value(o.renderer) || (o.renderer != "software" && o.renderer != "accelerated" && o.renderer != "auto"))
                return bad("--renderer wants software, accelerated or auto");
        } else if (a == "--verbose") o.verbose = true;
        else if (a == "--size") {
            int w = 0, h = 0;
            if (!value(v) || !parseSize(v, w, h)) return bad("--size wants WxH, for example 1080x1920");
            if (w <= 0 || h <= 0) return bad("--size: width and height must be positive");
            if (w > 16384 || h > 16384) return bad("--size: at most 16384x16384");
            o.width = w;
            o.height = h;
        } else if (a == "--seed") {
            unsigned s = 0;
            if (!value(v) || !parseNumber(v, s)) return bad("--seed wants a whole number");
            o.seed = s;
        } else if (a == "--frames") {
            int64_t n = 0;
            if (!value(v) || !parseNumber(v, n) || n < 0) return bad("--frames wants a whole number >= 0");
            o.frames = n;
        } else if (a == "--data-dir") {
            if (!value(o.dataDir) || o.dataDir.empty()) return bad("--data-dir wants a directory");
        } else if (a == "--script") {
            if (!value(o.scriptFile) || o.scriptFile.empty()) return bad("--script wants a file or -");
        } else if (a == "--record") {
            if (!value(o.recordFile) || o.recordFile.empty()) return bad("--record wants a file");
        } else if (a == "--replay") {
            if (!value(o.replayFile) || o.replayFile.empty()) return bad("--replay wants a file");
        } else if (a == "--assets") {
            if (!value(o.assetDir) || o.assetDir.empty()) return bad("--assets wants a directory");
        } else if (a == "--screenshot") {
            if (!value(o.screenshot) || o.screenshot.empty()) return bad("--screenshot wants a file");
        } else if (a == "--dump-every") {
            if (!value(v) || !parseNumber(v, o.dumpEvery) || o.dumpEvery <= 0)
                return bad("--dump-every wants a whole number > 0");
        } else if (a == "--dump-at") {
            if (!value(v)) return bad("--dump-at wants frames, for example 10,20,30");
            size_t start = 0;
            // For "10,20" the first pass takes 10 and moves start to 3, and the second finds no
            // comma, takes 20 and stops. The test is <= so that "10," gets a pass with start at 3,
            // its length: the empty last part is then refused instead of ignored. An empty list is
            // refused the same way.
            while (start <= v.size()) {
                size_t comma = v.find(',', start);
                std::string part = v.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
                int64_t f = 0;
                if (!parseNumber(part, f) || f < 0) return bad("--dump-at: bad frame \"" + part + "\"");
                o.dumpAt.insert(f);
                if (comma == std::string::npos) break;
                start = comma + 1;
            }
        } else if (a == "--game") {
            // The number is parsed before its range is tested, and || stops at the first failure,
            // so the range test sees only a value that was really read.
            if (!value(v) || !parseNumber(v, o.game) || o.game < 0 || o.game > 4)
                return bad("--game wants 0 to 4");
        } else if (a == "--level") {
            if (!value(v) || !parseNumber(v, o.level) || o.level < 0 || o.level > 9)
                return bad("--level wants 0 to 9");
        } else if (a == "--speed") {
            if (!value(v) || !parseNumber(v, o.speed) || o.speed < 0 || o.speed > 9)
                return bad("--speed wants 0 to 9");
        } else if (a == "--date") {
            if (!value(o.date) || !isDate(o.date)) return bad("--date wants YYYY-MM-DD, for example 2027-01-02");
        } else if (a == "--quit-answer") {
            if (!value(v) || (v != "yes" && v != "no")) return bad("--quit-answer wants yes or no");
            o.quitAnswerYes = v == "yes";
        } else if (a == "--monkey") {
            // Written as !(x > 0) instead of x <= 0 because comparisons with NaN are false: this
            // form refuses a NaN too.
            if (!value(v) || !parseNumber(v, o.monkeySeconds) || !(o.monkeySeconds > 0))
                return bad("--monkey wants a number of seconds > 0");
        } else {
            return bad("unknown option \"" + a + "\" (see --help)");
        }
    }
    // Tested after the loop because in "--record FILE --headless" the conflict cannot be seen yet
    // when --record is read.
    if (o.headless && (!o.recordFile.empty() || !o.replayFile.empty()))
        return bad("--record and --replay are for the window (the headless runner plays a recording as --script)");
    if (!o.replayFile.empty() && !o.scriptFile.empty()) return bad("--replay plays its own presses: no --script with it");
    return o;
}

std::optional<Options> parseCommandLine(int argc, char** argv, std::ostream& err) {
    std::string error;
    // argv[0] is skipped, so argc must be at least 1; with exactly 1 the list is empty and the
    // defaults come back.
    auto options = parseOptions(std::vector<std::string>(argv + 1, argv + argc), &error);
    if (!options) err << "vexmo: " << error << "\n";
    return options;
}

}  // namespace runner
