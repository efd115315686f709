// The program against bad input: each case ends in a clear error or in the defaults, the program
// keeps running where a player is involved, and nothing that was saved is destroyed. The built
// program itself is run, so a crash, a hang or a sanitizer report fails the case.
#include <gtest/gtest.h>
#include <rapidjson/document.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "board/cuti.h"
#include "engine/store/key_value_store.h"
#include "save/user_data_controller.h"
#include "tests/reliability/run_program.h"
#include "tests/support/runner_dumps.h"

namespace fs = std::filesystem;
using reliability::ProgramRun;
using reliability::TempDir;

namespace {

// Prepares arguments, a script, an asset tree or a data directory, passes them to the program
// through vexmo(), and judges the run by exit status, output and error text. Presses come from
// scripts that name a frame for each, and the JSON dumps in the output show the scene, panel and
// board at chosen frames. Status 2 with an error line means refused before running; status 0 with
// a last dump at the final frame means played through. Damage is done in temporary copies. Stores
// filled here must be closed before the program opens them, and are reopened after it exits to see
// what was saved.
const fs::path kAssets = VEXMO_SOURCE_ASSETS;
// Indexed by game number, in the same order as brick::GameType, since the tests cast the same
// number to that type.
const char* const kSceneNames[] = {"construction", "tank", "car", "breaker", "shooter"};

// The input becomes the program's standard input, which it reads as its script when given
// "--script -".
ProgramRun vexmo(const std::vector<std::string>& args, const std::string& input = {}) {
    return reliability::runProgram(VEXMO_BINARY, args, input);
}

// Binary mode keeps the bytes exact for comparison. A file that cannot be opened reads as an empty
// string.
std::string readFile(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Replaces what the file held. The stream is a temporary, so it is flushed and closed by the end
// of the statement and a program started next sees all the bytes.
void writeFile(const fs::path& p, const std::string& bytes) {
    std::ofstream(p, std::ios::binary) << bytes;
}

// The same seed gives the same bytes on each run, so a failing case can be repeated.
std::string randomBytes(size_t n, unsigned seed) {
    std::mt19937 gen(seed);
    std::string s(n, '\0');
    for (char& c : s) c = static_cast<char>(gen() & 0xFF);
    return s;
}

// A final newline adds no empty line, but an empty line in the middle is kept: "a\n\nb\n" gives
// "a", "" and "b". Empty text gives no lines, which lets the tests count lines exactly.
std::vector<std::string> linesOf(const std::string& text) {
    std::vector<std::string> lines;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        // The last line may lack its newline; it then runs to the end of the text.
        if (end == std::string::npos) end = text.size();
        lines.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return lines;
}

std::vector<std::string> linesWith(const std::string& text, const std::string& piece) {
    std::vector<std::string> found;
    for (auto& line : linesOf(text))
        if (line.find(piece) != std::string::npos) found.push_back(line);
    return found;
}

// The shared parser's result, in the order the program printed the dumps.
std::vector<rapidjson::Document> dumpsOf(const std::string& out) { return testing_support::runnerDumps(out); }

// The scenes the dumps show, each run of equal names once.
std::vector<std::string> scenesOf(const std::vector<rapidjson::Document>& dumps) {
    std::vector<std::string> scenes;
    for (auto& d : dumps) {
        std::string s = d["scene"].GetString();
        // Dumps showing home, home, construction, home become home, construction, home, so a
        // return to a scene still counts.
        if (scenes.empty() || scenes.back() != s) scenes.push_back(s);
    }
    return scenes;
}

bool isNumber(const std::string& s) {
    // Needed because strtod reads nothing from an empty string and would stop at its end, which
    // the test below would take for success.
    if (s.empty()) return false;
    char* end = nullptr;
    std::strtod(s.c_str(), &end);
    // The whole text has to be consumed: "12a" stops at the letter, after two of three characters,
    // and is refused.
    return end == s.c_str() + s.size();
}

// Every panel value a player sees is a number.
void expectPanelShowsNumbers(const std::vector<rapidjson::Document>& dumps) {
    for (auto& d : dumps)
        for (const char* key : {"score", "hiscore", "level", "speed"}) {
            const auto& v = d["labels"][key];
            // A label can be null where the scene has no such value, as with the speed outside the
            // breaker game.
            if (v.IsNull()) continue;
            EXPECT_TRUE(isNumber(v.GetString())) << key << " shows \"" << v.GetString() << "\" at frame "
                                                 << d["frame"].GetInt64();
        }
}

// A null label becomes the word "null", so a table of expected texts can also say that nothing is
// shown.
std::string label(const rapidjson::Document& dump, const char* key) {
    const auto& v = dump["labels"][key];
    return v.IsNull() ? "null" : v.GetString();
}

// The pointer leads into the given vector and lasts only as long as that does. When no dump has
// the frame, the test is marked as failed and null is returned, so callers check before using it.
const rapidjson::Document* dumpAt(const std::vector<rapidjson::Document>& dumps, int64_t frame) {
    for (auto& d : dumps)
        if (d["frame"].GetInt64() == frame) return &d;
    ADD_FAILURE() << "no dump at frame " << frame;
    return nullptr;
}

// A run that a player could have made: the program ran every frame asked for and exited 0.
void expectRanToTheEnd(const ProgramRun& run, const std::vector<rapidjson::Document>& dumps, int64_t frames) {
    // A failed ASSERT leaves this function only; the calling test goes on with its next statement.
    ASSERT_EQ(run.status, 0) << run.summary();
    ASSERT_FALSE(dumps.empty());
    // The last dump carries the number of the final frame, so a run that stopped early shows up
    // here even if it exited with 0.
    EXPECT_EQ(dumps.back()["frame"].GetInt64(), frames);
}

// Formats an expected number as the panel does, so the tests do not depend on how a whole number
// is written.
std::string n(int v) { return cuti::doubleToString(v); }

// ---------------------------------------------------------------------------------------------
// The command line: a --size that is zero, negative or absurd

TEST(BadInputSize, IsRefusedWithStatus2AndOneClearLine) {
    // The largest side accepted is 16384, so 16385 is refused. The last group is text that is
    // nearly right: a missing side, a third side, a fraction, a sign, a capital X or a space.
    const std::vector<std::string> sizes = {
        "0x1920", "1080x0", "0x0", "-1080x1920", "1080x-1",            // zero or negative
        "16385x1920", "1080x16385", "100000x100000",                  // absurd
        "99999999999x1920", "1080x99999999999999999999",              // past int
        "1080", "1080x", "x1920", "", "x", "1080x1920x2", "1080.5x1920", "+1080x1920", "1080X1920",
        "1080 x1920", "axb",
    };
    for (const std::string& size : sizes) {
        SCOPED_TRACE("--size \"" + size + "\"");
        ProgramRun run = vexmo({"--headless", "--size", size, "--frames", "10"});
        EXPECT_EQ(run.status, 2) << run.summary();
        EXPECT_TRUE(run.out.empty()) << run.out.substr(0, 200);
        // rfind with position 0 matches only at the very start, so this asks for a prefix.
        EXPECT_EQ(run.err.rfind("vexmo: --size", 0), 0u) << run.err;
        EXPECT_EQ(linesOf(run.err).size(), 1u) << run.err;
    }
    // The option as the last argument, with no value after it, is a case of its own and has a
    // fixed message.
    ProgramRun run = vexmo({"--headless", "--size"});
    EXPECT_EQ(run.status, 2) << run.summary();
    EXPECT_EQ(run.err, "vexmo: --size wants WxH, for example 1080x1920\n");
}

TEST(BadInputSize, TheExtremesThatAreAcceptedStillRun) {
    for (const char* size : {"1x1", "16384x16384", "1x16384", "16384x1"}) {
        SCOPED_TRACE(size);
        // The first tap ends the intro and the second starts the game at frame 130. Dumps at 120
        // and 240 fall on either side of that, which gives home and then construction.
        ProgramRun run = vexmo({"--headless", "--size", size, "--frames", "240", "--dump-every", "120",
                                "--script", "-"},
                               "100 tap sp\n130 tap sp\n160 tap left\n");
        auto dumps = dumpsOf(run.out);
        expectRanToTheEnd(run, dumps, 240);
        EXPECT_EQ(scenesOf(dumps), (std::vector<std::string>{"home", "construction"}));
    }
}

// ---------------------------------------------------------------------------------------------
// The runner's script: a malformed line

TEST(BadInputScript, AMalformedLineIsAnErrorNamingItsLine) {
    struct Case {
        const char* name;
        // A std::string because one case holds a NUL character, at which a plain C string would
        // end.
        std::string line;
        const char* message;
    };
    // A frame must be plain decimal digits, and actions and targets are matched by exact case.
    // 1099511627777 is 2^40 + 1: it fits in 64 bits and is still refused, while the next case does
    // not fit at all. The NUL case passes its length, 9, so that the character after the NUL is
    // part of the target.
    const std::vector<Case> cases = {
        {"frame a word", "ten tap sp", "bad frame number \"ten\""},
        {"fractional frame", "1.5 tap sp", "bad frame number \"1.5\""},
        {"frame with letters after it", "12abc tap sp", "bad frame number"},
        {"frame in hexadecimal", "0x10 tap sp", "bad frame number"},
        {"frame with a plus sign", "+5 tap sp", "bad frame number"},
        {"negative frame", "-1 tap sp", "bad frame number \"-1\""},
        {"frame past the last one allowed", "1099511627777 tap sp", "bad frame number"},
        {"frame past 64 bits", "99999999999999999999 tap sp", "bad frame number"},
        {"words in the wrong order", "tap 5 sp", "bad frame number \"tap\""},
        {"unknown action", "5 hold sp", "unknown action \"hold\""},
        {"action in capitals", "5 TAP sp", "unknown action \"TAP\""},
        {"unknown target", "5 tap start", "unknown target \"start\""},
        {"target in capitals", "5 tap SP", "unknown target \"SP\""},
        {"the window's lifecycle cancelled", "5 cancel background", "\"background\" cannot be cancelled"},
        {"a NUL inside the target", std::string("5 tap s\0p", 9), "unknown target"},
        {"too many words", "5 tap sp now", "expected \"FRAME ACTION TARGET\""},
        {"missing target", "5 tap", "expected \"FRAME ACTION TARGET\""},
        {"frame only", "5", "expected \"FRAME ACTION TARGET\""},
    };
    TempDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The bad line is line 4: comments and blank lines count.
        fs::path script = dir.path() / "script.txt";
        // Good lines stand before and after the bad one. With the empty output checked below, this
        // shows that the whole script is read before its first line is played.
        writeFile(script, "# start the first game\n0 tap sp\n\n" + c.line + "\n9 tap sp\n");
        ProgramRun run = vexmo({"--headless", "--script", script.string()});
        EXPECT_EQ(run.status, 2) << run.summary();
        EXPECT_TRUE(run.out.empty()) << "nothing runs: " << run.out.substr(0, 200);
        EXPECT_EQ(run.err.rfind("vexmo: script line 4: ", 0), 0u) << run.err;
        EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
        EXPECT_EQ(linesOf(run.err).size(), 1u) << run.err;
    }
}

TEST(BadInputScript, StandardInputAndWindowsLineEndsGiveTheSameError) {
    ProgramRun run = vexmo({"--headless", "--script", "-"}, "0 tap sp\r\n\t\r\n5\ttap\tsp\r\n7 tap spp\r\n");
    EXPECT_EQ(run.status, 2) << run.summary();
    EXPECT_EQ(run.err, "vexmo: script line 4: unknown target \"spp\"\n");

    // The same file without its bad line runs.
    run = vexmo({"--headless", "--script", "-", "--frames", "30"}, "0 tap sp\r\n\t\r\n5\ttap\tsp\r\n");
    EXPECT_EQ(run.status, 0) << run.summary();
    EXPECT_FALSE(dumpsOf(run.out).empty());
}

TEST(BadInputScript, AScriptThatCannotBeReadIsAnError) {
    TempDir dir;
    // The window reads its script the same way, before it opens.
    for (bool headless : {true, false})
        for (fs::path script : {dir.path() / "none.txt", dir.path()}) {
            // Two paths that cannot be read as a script, one that does not exist and one that is a
            // directory, each tried with and without a window.
            SCOPED_TRACE(headless ? "headless" : "window");
            std::vector<std::string> args{"--script", script.string()};
            // Without this option the program would open a window, but the error comes first, so
            // the case needs no display.
            if (headless) args.insert(args.begin(), "--headless");
            ProgramRun run = vexmo(args);
            EXPECT_EQ(run.status, 2) << run.summary();
            EXPECT_TRUE(run.out.empty());
            EXPECT_EQ(run.err, "vexmo: cannot read script \"" + script.string() + "\"\n");
        }
}

// ---------------------------------------------------------------------------------------------
// Missing and bad asset files: the player still gets the home scene and the games

// The home scene for 300 frames, the construction game, back to the home scene, and a second
// game (`steps` games after the construction game), 1000 frames in all. The next game is chosen
// with the action button.
std::string homeAndTwoGamesScript(int steps) {
    std::string s =
        "300 tap sp\n"  // ends the intro
        "330 tap sp\n"  // launches the construction game
        "360 press left\n380 release left\n400 tap right\n420 tap action\n440 tap down\n"
        "470 tap sp\n500 tap sp\n"  // pause and go on
        "560 tap onoff\n";         // back to the home scene, the construction game selected
    // One tap on action moves the choice one game on. Three steps tap at frames 600, 610 and 620;
    // with more than six, taps would fall past the launch at frame 660.
    for (int i = 0; i < steps; ++i) s += std::to_string(600 + 10 * i) + " tap action\n";
    // Launches the chosen game, then presses a mixture of buttons so that the second game really
    // plays.
    s += "660 tap sp\n"
         "680 tap action\n700 press up\n760 release up\n800 press left\n830 release left\n900 tap sp\n";
    return s;
}

// Keeps the raw run beside its parsed dumps, since the checks need the error text as well as the
// scenes.
struct AssetRun {
    ProgramRun run;
    std::vector<rapidjson::Document> dumps;
};

// The second game's number doubles as the count of steps in the script, because the choice starts
// from game 0. The default of 1 is the tank game.
AssetRun playWithAssets(const fs::path& assets, int secondGame = 1) {
    AssetRun r;
    // With a dump every 50 frames, the home scene between leaving at 560 and launching at 660 is
    // seen at 600 and 650.
    r.run = vexmo({"--headless", "--assets", assets.string(), "--frames", "1000", "--dump-every", "50", "--script",
                   "-"},
                  homeAndTwoGamesScript(secondGame));
    r.dumps = dumpsOf(r.run.out);
    return r;
}

// Asks for a full run, numbers on the panel and tidy error output, whatever was wrong with the
// assets.
void expectPlayable(const AssetRun& r) {
    expectRanToTheEnd(r.run, r.dumps, 1000);
    expectPanelShowsNumbers(r.dumps);
    // Every line of the error output is a log line naming what it is about.
    for (auto& line : linesOf(r.run.err)) {
        EXPECT_EQ(line.rfind("D/", 0), 0u) << line;
        // A pair of quotes with nothing between them would mean a message about a file whose name
        // got lost.
        EXPECT_EQ(line.find("\"\""), std::string::npos) << "a line without a name: " << line;
    }
}

void expectHomeAndTwoGames(const AssetRun& r, int secondGame) {
    expectPlayable(r);
    // The second home entry proves that the first game could be left again, and the last entry
    // that the step count led to the right game.
    EXPECT_EQ(scenesOf(r.dumps),
              (std::vector<std::string>{"home", "construction", "home", kSceneNames[secondGame]}));
}

// Tests damage this copy and never the source assets. It lies inside the given directory, so that
// must outlive its use.
fs::path copyOfAssets(const TempDir& dir) {
    fs::path root = dir.path() / "assets";
    fs::copy(kAssets, root, fs::copy_options::recursive);
    return root;
}

// With undamaged files the words the other tests search for must be absent; otherwise finding them
// there would prove nothing.
TEST(BadInputAssets, TheUntouchedCopyIsAControl) {
    TempDir dir;
    AssetRun r = playWithAssets(copyOfAssets(dir));
    expectHomeAndTwoGames(r, 1);
    EXPECT_TRUE(linesWith(r.run.err, "not found").empty()) << r.run.err;
    EXPECT_TRUE(linesWith(r.run.err, "cannot").empty()) << r.run.err;
}

// One file to take away, and the log text that must then appear.
struct MissingAsset {
    // Becomes part of the test's name, so it may hold only letters, digits and underscores.
    const char* name;
    const char* file;       // under the asset root
    const char* logged;     // the line that says so
    // The game launched after the construction game. It matters when the file belongs to one game:
    // the breaker's level map sets 3.
    int secondGame = 1;
};

// Googletest finds this by argument type and prints the file name in place of the struct's raw
// bytes.
void PrintTo(const MissingAsset& c, std::ostream* os) { *os << c.file; }

class BadInputMissingAsset : public testing::TestWithParam<MissingAsset> {};

TEST_P(BadInputMissingAsset, TheGameRunsAndSaysWhatIsMissing) {
    const MissingAsset& c = GetParam();
    TempDir dir;
    fs::path root = copyOfAssets(dir);
    // remove() returns false when there was nothing to delete, so an entry whose file has been
    // renamed fails here instead of testing an undamaged tree.
    ASSERT_TRUE(fs::remove(root / c.file)) << c.file;
    AssetRun r = playWithAssets(root, c.secondGame);
    expectHomeAndTwoGames(r, c.secondGame);
    // At least one line is required, not exactly one, as several users of a file may each report
    // it.
    EXPECT_FALSE(linesWith(r.run.err, c.logged).empty()) << "expected a line with: " << c.logged << "\n" << r.run.err;
}

// Covers pictures, fonts, sounds and maps. The shared cell picture has a different wording because
// it is loaded by way of the maps that refer to it, not by name from the scene.
const MissingAsset kMissingAssets[] = {
    {"frame_background", "image/bg.png", "asset not found: \"bg.png\""},
    {"console_body", "image/big_rect.png", "asset not found: \"big_rect.png\""},
    {"screen_frame", "image/small_rect.png", "asset not found: \"small_rect.png\""},
    {"pad_button", "image/move_btn.png", "asset not found: \"move_btn.png\""},
    {"animation_frame", "letter_map/a_demo_0.png", "asset not found: \"a_demo_0.png\""},
    {"panel_font", "fonts/arial.ttf", "asset not found: \"fonts/arial.ttf\""},
    {"digit_font", "fonts/RingMatrix.ttf", "asset not found: \"fonts/RingMatrix.ttf\""},
    {"intro_music", "sound/begin_music.mp3", "asset not found: \"begin_music.mp3\""},
    {"click_sound", "sound/small_button.mp3", "asset not found: \"small_button.mp3\""},
    {"move_sound", "sound/move.mp3", "asset not found: \"move.mp3\""},
    {"board_map", "image/Brick_Vexmo/map.tmx", "asset not found: \"map.tmx\""},
    {"preview_map", "image/Brick_Vexmo/mini_map.tmx", "asset not found: \"mini_map.tmx\""},
    {"title_map", "image/Brick_Vexmo/mapVexmo.tmx", "asset not found: \"mapVexmo.tmx\""},
    {"cells_of_every_map", "image/Brick_Vexmo/lcd_cells.png", "image 'lcd_cells.png' cannot be read"},
    {"breaker_level_map", "level_map/level_0_map.tmx", "asset not found: \"level_0_map.tmx\"", 3},
};

INSTANTIATE_TEST_SUITE_P(Files, BadInputMissingAsset, testing::ValuesIn(kMissingAssets),
                         [](const testing::TestParamInfo<MissingAsset>& info) { return info.param.name; });

// A scripted press names its button: without the pad's picture (the four pad buttons then have
// no size) each one still acts as itself, so the falling piece goes the same way as with it.
TEST(BadInputAssets, WithoutThePadPictureEachPadPressStillActsAsItsButton) {
    TempDir dir;
    fs::path root = copyOfAssets(dir);
    ASSERT_TRUE(fs::remove(root / "image/move_btn.png"));
    // Starts the construction game directly with a fixed seed, so two runs with the same script
    // get the same pieces, and returns the final board as one string with a row per line.
    auto boardAfter = [](const fs::path& assets, const std::string& script) {
        ProgramRun run = vexmo({"--headless", "--assets", assets.string(), "--game", "0", "--seed", "3",
                                "--frames", "120", "--script", "-"},
                               script);
        EXPECT_EQ(run.status, 0) << run.summary();
        auto dumps = dumpsOf(run.out);
        // Avoids calling back() on an empty vector; an empty string is compared instead.
        if (dumps.empty()) return std::string();
        std::string board;
        for (auto& row : dumps.back()["board"].GetArray()) board += std::string(row.GetString()) + "\n";
        return board;
    };
    // The board with no presses, as a reference for what the piece does when left alone.
    const std::string idle = boardAfter(kAssets, "");
    for (const char* button : {"left", "right", "down"}) {
        SCOPED_TRACE(button);
        std::string script;
        for (int frame : {60, 70, 80}) script += std::to_string(frame) + " tap " + button + "\n";
        const std::string withPicture = boardAfter(kAssets, script);
        // Checks that the presses have an effect at all. Without it, the comparison below would
        // also pass if they did nothing in both runs.
        EXPECT_NE(withPicture, idle) << "the presses should move the piece";
        EXPECT_EQ(boardAfter(root, script), withPicture);
    }
}

TEST(BadInputAssets, WithNoAssetAtAllTheGameStillRuns) {
    TempDir dir;
    // The directory exists and is empty, so each lookup fails on its own file and not on the root.
    fs::create_directories(dir.path() / "empty");
    AssetRun r = playWithAssets(dir.path() / "empty");
    // Without pictures the buttons have no size; the script's presses name their buttons, so
    // each still acts as itself and the action button reaches the next game.
    expectHomeAndTwoGames(r, 1);
    EXPECT_FALSE(linesWith(r.run.err, "asset not found: \"map.tmx\"").empty()) << r.run.err;
    EXPECT_FALSE(linesWith(r.run.err, "asset not found: \"small_button.mp3\"").empty()) << r.run.err;
}

// The start of a PNG that says it is width x height pixels: refused from its header alone.
std::string pngHeader(uint32_t width, uint32_t height) {
    // The length is given because the text contains NUL bytes: 8 for the signature, 4 for the
    // chunk length and 4 for the chunk type make 16.
    std::string h("\x89PNG\r\n\x1a\n\0\0\0\x0dIHDR", 16);
    // PNG stores numbers with the highest byte first: 20000 is 0x4e20 and is written as 00 00 4e
    // 20.
    for (uint32_t v : {width, height})
        for (int shift = 24; shift >= 0; shift -= 8) h += static_cast<char>(v >> shift & 0xff);
    h += std::string("\x08\x06\0\0\0", 5);  // 8-bit RGBA
    // Four zero bytes take the place of the checksum, and random bytes follow where picture data
    // would be, so there is nothing here to decode.
    return h + std::string(4, '\0') + randomBytes(1000, 3);
}

TEST(BadInputAssets, APictureTooLargeIsLeftOutWithOneLine) {
    TempDir dir;
    fs::path root = copyOfAssets(dir);
    // 20000 pixels a side is well beyond the limit of 4096, while the file itself is only about a
    // kilobyte.
    writeFile(root / "image/bg.png", pngHeader(20000, 20000));
    AssetRun r = playWithAssets(root);
    expectHomeAndTwoGames(r, 1);
    auto lines = linesWith(r.run.err, "bg.png");
    ASSERT_FALSE(lines.empty()) << r.run.err;
    // Each line that mentions the picture must be this one message, so a second complaint in other
    // words fails the test.
    for (auto& line : lines)
        EXPECT_NE(line.find("is 20000 x 20000 pixels, more than 4096 x 4096; it is left out"), std::string::npos)
            << line;
}

TEST(BadInputAssets, ARelativeAssetPathFindsEveryPictureOfTheMaps) {
    TempDir dir;
    // Built from this process's current directory, so it leads to the copy only if the program is
    // started in the same directory.
    fs::path relative = fs::relative(copyOfAssets(dir), fs::current_path());
    ASSERT_FALSE(relative.is_absolute());
    AssetRun r = playWithAssets(relative);
    expectHomeAndTwoGames(r, 1);
    EXPECT_TRUE(linesWith(r.run.err, "not found").empty()) << r.run.err;
    const auto& board = r.dumps.back()["board"];
    // The board would be null if its map or cell picture had not been found; a loaded one has 20
    // rows.
    ASSERT_TRUE(board.IsArray()) << "a board without cells";
    EXPECT_EQ(board.Size(), 20u);
}

// A board map that does not load leaves the scene without a board; the scene still builds and
// runs, and the runner reads no board.
struct BadMap {
    const char* name;
    // Takes the text of the good map and returns the damaged one. A plain function pointer is
    // enough because the lambdas in the table capture nothing.
    std::string (*damage)(const std::string& goodMap);
    const char* logged;
};

// Changes the first match only, and returns the text unchanged when there is none. The test
// compares the result with the original, so a pattern that no longer matches the asset does not go
// unnoticed.
std::string replaced(std::string s, const std::string& from, const std::string& to) {
    size_t at = s.find(from);
    if (at != std::string::npos) s.replace(at, from.size(), to);
    return s;
}

// A well-formed board map of side x side cells, every one of them lit.
std::string mapOfSide(int side) {
    std::string cells;
    // The first cell has no comma before it, so the list holds exactly side * side values.
    for (int i = 0; i < side * side; ++i) cells += i ? ",1" : "1";
    std::string n = std::to_string(side);
    return R"(<?xml version="1.0" encoding="UTF-8"?>
<map version="1.10" orientation="orthogonal" renderorder="right-down" width=")" + n + R"(" height=")" + n +
           R"(" tilewidth="48" tileheight="48">
 <tileset firstgid="1" name="lcd_cells" tilewidth="48" tileheight="48" tilecount="2" columns="2">
  <image source="lcd_cells.png" width="96" height="48"/>
 </tileset>
 <layer id="1" name="background" width=")" + n + R"(" height=")" + n + R"("><data encoding="csv">)" + cells +
           "</data></layer>\n</map>\n";
}

// Each entry breaks a different stage of loading: the XML, the number of cells, the encoding, the
// tileset's picture and the size limit. Dropping one row of ten from a 10 x 20 map leaves the 190
// tiles named in the message. Side 1024 gives 1048576 cells against a limit of 16384.
const BadMap kBadMaps[] = {
    {"truncated", [](const std::string& m) { return m.substr(0, m.size() / 2); }, "malformed XML"},
    {"malformed", [](const std::string& m) { return replaced(m, "</layer>", "</tileset>"); }, "malformed XML"},
    {"random_bytes", [](const std::string&) { return randomBytes(3000, 5); }, "malformed XML"},
    {"empty", [](const std::string&) { return std::string(); }, "malformed XML"},
    {"data_of_the_wrong_size", [](const std::string& m) { return replaced(m, "1,1,1,1,1,1,1,1,1,1,\n", ""); },
     "holds 190 tiles, expected 200"},
    {"unknown_encoding", [](const std::string& m) { return replaced(m, "encoding=\"csv\"", "encoding=\"base32\""); },
     "unknown data encoding 'base32'"},
    {"missing_tileset_image", [](const std::string& m) { return replaced(m, "lcd_cells.png", "gone.png"); },
     "image 'gone.png' cannot be read"},
    {"a_million_cells", [](const std::string&) { return mapOfSide(1024); }, "1024 x 1024 cells is more than 16384"},
};

void PrintTo(const BadMap& c, std::ostream* os) { *os << c.name; }

class BadInputBoardMap : public testing::TestWithParam<BadMap> {};

TEST_P(BadInputBoardMap, TheScenesBuildAndRunWithoutABoard) {
    const BadMap& c = GetParam();
    TempDir dir;
    fs::path root = copyOfAssets(dir);
    fs::path map = root / "image/Brick_Vexmo/map.tmx";
    std::string bad = c.damage(readFile(map));
    // Guards against damage that changed nothing, which would make the checks below look at a good
    // map.
    ASSERT_NE(bad, readFile(map));
    writeFile(map, bad);
    AssetRun r = playWithAssets(root);
    expectHomeAndTwoGames(r, 1);
    auto lines = linesWith(r.run.err, "cannot load tile map \"map.tmx\"");
    ASSERT_FALSE(lines.empty()) << r.run.err;
    // The first report must name the cause and not only the file.
    EXPECT_NE(lines[0].find(c.logged), std::string::npos) << lines[0];
    for (auto& d : r.dumps) {
        const auto& board = d["board"];
        // Both forms are accepted here: no board at all, or a board in which no cell is lit.
        if (board.IsNull()) continue;
        for (auto& row : board.GetArray()) EXPECT_EQ(std::string(row.GetString()).find('#'), std::string::npos);
    }
}

INSTANTIATE_TEST_SUITE_P(Maps, BadInputBoardMap, testing::ValuesIn(kBadMaps),
                         [](const testing::TestParamInfo<BadMap>& info) { return info.param.name; });

// A well-formed map of another size loads; the board keeps its 10 x 20 cells, placed by the
// map's tile size.
TEST(BadInputAssets, ABoardMapOfAnotherSizeStillGivesAPlayableBoard) {
    TempDir dir;
    fs::path root = copyOfAssets(dir);
    // Only six cells in a map that is valid otherwise, so the loader takes it and the board has to
    // manage without the usual 200.
    writeFile(root / "image/Brick_Vexmo/map.tmx", R"(<?xml version="1.0" encoding="UTF-8"?>
<map version="1.10" orientation="orthogonal" renderorder="right-down" width="3" height="2" tilewidth="48" tileheight="48">
 <tileset firstgid="1" name="lcd_cells" tilewidth="48" tileheight="48" tilecount="2" columns="2">
  <image source="lcd_cells.png" width="96" height="48"/>
 </tileset>
 <layer id="1" name="background" width="3" height="2"><data encoding="csv">1,1,1,1,1,1</data></layer>
</map>
)");
    AssetRun r = playWithAssets(root);
    expectHomeAndTwoGames(r, 1);
    const auto& board = r.dumps.back()["board"];
    ASSERT_TRUE(board.IsArray());
    EXPECT_EQ(board.Size(), 20u);
}

// ---------------------------------------------------------------------------------------------
// The data directory and the database file

// The construction game from the home scene, then back (which saves), 600 frames in all.
const char* const kPlayAndSaveScript = "100 tap sp\n130 tap sp\n200 tap left\n260 tap action\n400 tap onoff\n";

// The game starts at frame 130 and is left at 400, so dumps every 100 frames show the home scene
// before it, the game, and the home scene again after the save.
ProgramRun playWithData(const fs::path& dataDir) {
    return vexmo({"--headless", "--data-dir", dataDir.string(), "--frames", "600", "--dump-every", "100", "--script",
                  "-"},
                 kPlayAndSaveScript);
}

TEST(BadInputDataDir, ADirectoryThatCannotBeWrittenGivesDefaultsAndOneLine) {
    // A regular file stands in the way, once as the parent and once as the directory itself.
    // Unlike permission bits, this also stops a user with full rights, so the test does not depend
    // on who runs it.
    for (const char* under : {"plain/vexmo", "plain"}) {
        SCOPED_TRACE(under);
        TempDir dir;
        writeFile(dir.path() / "plain", "a file, not a directory");
        ProgramRun run = playWithData(dir.path() / under);
        auto dumps = dumpsOf(run.out);
        expectRanToTheEnd(run, dumps, 600);
        EXPECT_EQ(scenesOf(dumps), (std::vector<std::string>{"home", "construction", "home"}));
        // The defaults: nothing saved, sound on.
        EXPECT_EQ(label(dumps[0], "score"), "0");
        EXPECT_EQ(label(dumps[0], "hiscore"), "0");
        EXPECT_STREQ(dumps[0]["icons"]["sound"].GetString(), "on");
        auto lines = linesWith(run.err, "store:");
        // Exactly one line: the player is told once, not at each attempt to save.
        ASSERT_EQ(lines.size(), 1u) << run.err;
        EXPECT_NE(lines[0].find("cannot write to the data directory"), std::string::npos) << lines[0];
        EXPECT_NE(lines[0].find((dir.path() / under).string()), std::string::npos) << lines[0];
        // Nothing was written anywhere.
        EXPECT_EQ(readFile(dir.path() / "plain"), "a file, not a directory");
        // Counts the directory's entries. One means that the plain file is still alone, with no
        // database made beside it.
        EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 1);
    }
}

struct DamagedDatabase {
    const char* name;
    // A function and not ready bytes, so a database is built when the test runs and not while the
    // table is being initialised.
    std::string (*bytes)();
};

// A sound database holding one saved construction game, as the store writes it.
std::string savedDatabase() {
    TempDir dir;
    {
        // The inner block closes the store before the file is read below, so the bytes are those
        // of a finished database.
        auto store = vx::openDeviceStore(dir.path().string());
        store->setString("CS_DATA", R"({"CS_SCORE":340.0,"CS_LEVEL":5,"CS_H_SCORE":12040.0})");
    }
    return readFile(dir.path() / "vexmo.db");
}

// Two entries were never databases and two were sound ones. Cutting one in half keeps its
// beginning but loses content; overwriting the first 15 bytes keeps the length and the rest of the
// content.
const DamagedDatabase kDamagedDatabases[] = {
    {"random_bytes", [] { return randomBytes(8192, 7); }},
    {"a_text_file", [] { return std::string("CS_DATA={\"CS_SCORE\":340.0}\n"); }},
    {"truncated_database", [] { std::string db = savedDatabase(); return db.substr(0, db.size() / 2); }},
    {"damaged_header", [] { std::string db = savedDatabase(); return db.replace(0, 15, "Not a database!"); }},
};

void PrintTo(const DamagedDatabase& c, std::ostream* os) { *os << c.name; }

class BadInputDatabase : public testing::TestWithParam<DamagedDatabase> {};

TEST_P(BadInputDatabase, TheFileIsSetAsideAndTheGameRunsAndSaves) {
    TempDir dir;
    // Kept in memory so that the file set aside can be compared with it byte for byte.
    const std::string damaged = GetParam().bytes();
    writeFile(dir.path() / "vexmo.db", damaged);

    ProgramRun run = playWithData(dir.path());
    auto dumps = dumpsOf(run.out);
    expectRanToTheEnd(run, dumps, 600);
    EXPECT_EQ(scenesOf(dumps), (std::vector<std::string>{"home", "construction", "home"}));
    // Nothing is rescued from the damaged file: the run begins with the defaults.
    EXPECT_EQ(label(dumps[0], "hiscore"), "0");
    auto lines = linesWith(run.err, "store:");
    // One line has to carry both facts, that the file is damaged and the name under which it was
    // kept.
    ASSERT_EQ(lines.size(), 1u) << run.err;
    EXPECT_NE(lines[0].find("damaged"), std::string::npos) << lines[0];
    EXPECT_NE(lines[0].find("vexmo.db.damaged-1"), std::string::npos) << lines[0];
    EXPECT_EQ(readFile(dir.path() / "vexmo.db.damaged-1"), damaged) << "the damaged file is kept as it was";

    // The fresh database holds what the run saved, and opens again without a word.
    run = playWithData(dir.path());
    EXPECT_EQ(run.status, 0) << run.summary();
    EXPECT_TRUE(linesWith(run.err, "store:").empty()) << run.err;
    // A second file set aside would mean that the fresh database had been judged damaged as well.
    EXPECT_FALSE(fs::exists(dir.path() / "vexmo.db.damaged-2"));
    EXPECT_EQ(readFile(dir.path() / "vexmo.db.damaged-1"), damaged);
    auto store = vx::openDeviceStore(dir.path().string());
    // The record was written by the program itself, so a valid one shows that saving works again
    // after the replacement.
    EXPECT_TRUE(brick::UserDataController::isValidRecord(brick::kConstructionGame, store->getString("CS_DATA", "")))
        << store->getString("CS_DATA", "");
}

INSTANTIATE_TEST_SUITE_P(Files, BadInputDatabase, testing::ValuesIn(kDamagedDatabases),
                         [](const testing::TestParamInfo<DamagedDatabase>& info) { return info.param.name; });

// ---------------------------------------------------------------------------------------------
// Recordings and the saved games: a recording never writes a player's store

// Every file under dir, with its bytes.
std::map<std::string, std::string> filesIn(const fs::path& dir) {
    // Keyed by relative path, so comparing two of these maps reveals files that were added,
    // removed or changed. Entries that are not regular files still count, through a fixed text in
    // place of their bytes.
    std::map<std::string, std::string> files;
    for (const auto& e : fs::recursive_directory_iterator(dir))
        files[fs::relative(e.path(), dir).string()] = e.is_regular_file() ? readFile(e.path()) : "(not a file)";
    return files;
}

// A player's store, closed: a breaker's best, a car's record, the sound on, the breaker chosen.
void putPlayersStore(const fs::path& dir) {
    // The store closes when this function returns, so a snapshot taken afterwards is not disturbed
    // by an open database.
    auto store = vx::openDeviceStore(dir.string());
    store->setString("BREAKER_DATA", R"({"BREAKER_SCORE":0.0,"BREAKER_LEVEL":2,"BREAKER_SPEED":3,"BREAKER_H_SCORE":5000.0})");
    store->setString("CAR_DATA", R"({"CAR_SCORE":0.0,"CAR_LEVEL":4,"CAR_H_SCORE":700.0})");
    store->setBool("GAME_IS_SOUND", true);
    store->setInt("CURRENT_GAME", 3);
}

// A recording given to the runner as its script, with a player's --data-dir: it plays on the
// saves it carries, in memory, exactly as without the directory, which is left byte for byte.
TEST(BadInputRecording, AScriptThatIsARecordingLeavesThePlayersStoreAsItIs) {
    TempDir dir;
    const fs::path data = dir.path() / "data";
    putPlayersStore(data);
    // Taken before the program runs; the final check compares the whole directory with it.
    const auto before = filesIn(data);
    const fs::path recording = dir.path() / "run.script";
    // The saves in the recording differ from the player's on purpose: game 2 and not 3, sound off
    // and not on, a breaker best of 1 and not 5000. Anything read from the player's store would
    // therefore change the dumps. Record 2 is not JSON and must not stop the recording.
    writeFile(recording,
              "# vexmo recording\n# version 0.0.1\n# seed 4\n# size 1080x1920\n"
              "# saved current-game 2\n# saved sound off\n# saved best 1\n"
              "# saved record 2 garbage-not-json\n"
              "# saved record 3 {\"BREAKER_SCORE\":0.0,\"BREAKER_LEVEL\":0,\"BREAKER_SPEED\":0,\"BREAKER_H_SCORE\":1.0}\n"
              "10 tap sp\n30 tap music\n50 press close\n# end 60\n");
    const std::vector<std::string> args{"--headless", "--script", recording.string(), "--dump-every", "10"};
    // The reference run has no data directory, so its output can come only from the saves in the
    // recording.
    ProgramRun alone = vexmo(args);
    std::vector<std::string> withData = args;
    withData.insert(withData.end(), {"--data-dir", data.string()});
    ProgramRun run = vexmo(withData);
    ASSERT_EQ(alone.status, 0) << alone.summary();
    ASSERT_EQ(run.status, 0) << run.summary();
    // Output is compared whole, with a dump every 10 frames, so a difference at one of those
    // points is enough to fail.
    EXPECT_EQ(run.out, alone.out) << "the recording did not play on its own saves";
    auto lines = linesWith(run.err, "is a recording");
    ASSERT_EQ(lines.size(), 1u) << run.err;
    EXPECT_EQ(lines[0], "vexmo: \"" + recording.string() +
                            "\" is a recording: it plays on its own saves in memory, and the saved games in \"" +
                            data.string() + "\" are left as they are");
    EXPECT_EQ(filesIn(data), before) << "the player's store was touched";
}

// --record naming one of the store's files (by any path to the data directory) is refused with
// one line before anything runs, and every file there is left byte for byte.
TEST(BadInputRecording, RecordIsRefusedOverTheStoresOwnFiles) {
    TempDir dir;
    const fs::path data = dir.path() / "data";
    putPlayersStore(data);
    writeFile(data / "vexmo.db.unsaved", "vexmo unsaved values 1\nint CURRENT_GAME 2\nend 1\n");
    // A second path to the same directory, so comparing path texts would not be enough to
    // recognise the store's files.
    fs::create_directory_symlink(data, dir.path() / "link");
    const fs::path home = dir.path() / "xdg";
    fs::create_directories(home);
    // Makes the default data directory lead to the same store, so one snapshot serves for the case
    // without --data-dir as well.
    fs::create_directory_symlink(data, home / "vexmo");
    // Several of these files may not exist when the program starts. The names are refused all the
    // same, as the store could create them later.
    const struct {
        const char* name;
        bool dataDirGiven;
        fs::path record;
    } cases[] = {
        {"the database", true, data / "vexmo.db"},
        {"its log", true, data / "vexmo.db-wal"},
        {"its index", true, data / "vexmo.db-shm"},
        {"its journal", true, data / "vexmo.db-journal"},
        {"the lock", true, data / "vexmo.lock"},
        {"the kept unsaved writes", true, data / "vexmo.db.unsaved"},
        {"a database set aside", true, data / "vexmo.db.damaged-1"},
        {"the database by another path", true, dir.path() / "link" / "." / "vexmo.db"},
        {"the database by a relative path", true, fs::relative(data / "vexmo.db")},
        {"the default data directory's database", false, home / "vexmo" / "vexmo.db"},
    };
    // Taken after the unsaved-values file is in place, so that file is watched too.
    const auto before = filesIn(data);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The screenshot is a sign of life: had the program got as far as running its five frames,
        // the picture would exist.
        std::vector<std::string> args{"--record", c.record.string(), "--frames", "5", "--screenshot",
                                      (dir.path() / "shot.png").string()};
        if (c.dataDirGiven) args.insert(args.end(), {"--data-dir", data.string()});
        // The program inherits both settings. The offscreen driver lets it run without a display
        // if it is not refused, and the variables are removed straight after the run so that later
        // tests do not inherit them.
        setenv("XDG_DATA_HOME", home.c_str(), 1);
        setenv("SDL_VIDEODRIVER", "offscreen", 1);
        ProgramRun run = vexmo(args);
        unsetenv("XDG_DATA_HOME");
        unsetenv("SDL_VIDEODRIVER");
        EXPECT_EQ(run.status, 2) << run.summary();
        EXPECT_EQ(run.err, "vexmo: --record \"" + c.record.string() +
                               "\" is a file of the saved games' store; give the recording a file of its own\n");
        // Also catches a refused recording that was created or truncated before the refusal.
        EXPECT_EQ(filesIn(data), before) << "a file of the store was touched";
        EXPECT_FALSE(fs::exists(dir.path() / "shot.png")) << "the program ran";
    }
}

// ---------------------------------------------------------------------------------------------
// Saved records that are not what the program writes

void putStore(const fs::path& dir, const std::function<void(vx::KeyValueStore&)>& fill) {
    // The store lives only inside this function, so what fill wrote is closed before the program
    // opens the directory.
    auto store = vx::openDeviceStore(dir.string());
    fill(*store);
}

TEST(BadInputRecords, TheHomeSceneShowsWhatCanBeReadAndRewritesNoRecord) {
    // One record per game, each wrong in its own way. 1e300 is far beyond an int,
    // 18446744073709551616 is 2^64, and -7.9 is readable but not whole.
    const std::vector<std::pair<std::string, std::string>> records = {
        {"CS_DATA", "CS_SCORE=12"},                                                       // not JSON
        {"TANK_DATA", "{}"},                                                              // an empty object
        {"CAR_DATA", R"({"CAR_SCORE":"12","CAR_LEVEL":3,"CAR_H_SCORE":40.0})"},           // a wrong type
        {"BREAKER_DATA", R"({"BREAKER_LEVEL":2,"BREAKER_SPEED":true})"},                  // missing members
        {"SHOOTER_DATA", R"({"SHOOTER_SCORE":1e300,"SHOOTER_LEVEL":18446744073709551616,"SHOOTER_H_SCORE":-7.9})"},
    };
    TempDir dir;
    putStore(dir.path(), [&](vx::KeyValueStore& s) {
        for (auto& [key, text] : records) s.setString(key, text);
        s.setInt("CURRENT_GAME", 99);         // no such game: the first is shown
        s.setString("GAME_IS_SOUND", "yes");  // not a boolean: sound on
    });
    // S/P ends the intro; each right shows the next game.
    ProgramRun run = vexmo({"--headless", "--data-dir", dir.path().string(), "--frames", "260", "--dump-at",
                            "50,90,130,170,210,250", "--script", "-"},
                           "20 tap sp\n60 tap right\n100 tap right\n140 tap right\n180 tap right\n220 tap right\n");
    // Each dump comes 30 frames after a tap, so the choice has settled by then.
    auto dumps = dumpsOf(run.out);
    expectRanToTheEnd(run, dumps, 260);
    EXPECT_TRUE(linesWith(run.err, "store:").empty()) << run.err;
    struct Shown {
        int64_t frame;
        std::string score, hiscore, level, speed;
    };
    // A member that cannot be read shows as 0 and leaves its neighbours alone: the car's score is
    // text, yet its level 3 and best 40 appear. The shooter's best of -7.9 loses its fraction and
    // shows as -7. The fifth tap passes the last game, so frame 250 shows the first one again.
    const std::vector<Shown> expected = {
        {50, n(0), n(0), n(0), "null"},  {90, n(0), n(0), n(0), "null"}, {130, n(0), n(40), n(3), "null"},
        {170, n(0), n(0), n(2), n(0)},   {210, n(0), n(-7), n(0), "null"}, {250, n(0), n(0), n(0), "null"},
    };
    for (const Shown& e : expected) {
        SCOPED_TRACE("frame " + std::to_string(e.frame));
        const rapidjson::Document* d = dumpAt(dumps, e.frame);
        if (!d) continue;
        EXPECT_STREQ((*d)["scene"].GetString(), "home");
        EXPECT_EQ(label(*d, "score"), e.score);
        EXPECT_EQ(label(*d, "hiscore"), e.hiscore);
        EXPECT_EQ(label(*d, "level"), e.level);
        EXPECT_EQ(label(*d, "speed"), e.speed);
        EXPECT_STREQ((*d)["icons"]["sound"].GetString(), "on");
    }
    auto store = vx::openDeviceStore(dir.path().string());
    // Showing a default must not write it back: each text is still exactly what was put in.
    for (auto& [key, text] : records) EXPECT_EQ(store->getString(key, ""), text) << key;
    EXPECT_EQ(store->getString("GAME_IS_SOUND", ""), "yes");
}

// The largest values a record can hold and still be read.
void putLargestRecords(const fs::path& dir, int currentGame) {
    // The largest 32-bit signed int; one more would no longer fit the type.
    constexpr int kMax = 2147483647;
    putStore(dir, [&](vx::KeyValueStore& s) {
        // Fills all four numbers for each game, including the speed, whether or not that game
        // shows one.
        for (int g = 0; g < 5; ++g) {
            auto type = static_cast<brick::GameType>(g);
            s.setString(brick::UserDataController::recordKey(type),
                        brick::UserDataController::makeRecord(type, kMax, kMax, kMax, kMax));
        }
        s.setDouble("high_score", 1e300);
        s.setInt("CURRENT_GAME", currentGame);
    });
}

TEST(BadInputRecords, TheHomeSceneButtonsWrapTheLargestLevelAndSpeedToZero) {
    TempDir dir;
    putLargestRecords(dir.path(), 0);
    // For each game: up, then down (the speed is the breaker's only).
    std::string script = "20 tap sp\n";
    std::string dumpAtFrames;
    for (int g = 0; g < 5; ++g) {
        // Each game gets 60 frames. For game 1, f is 100: right at 100, a dump at 105, up at 110,
        // down at 120 and the second dump at 140, before the next game's tap at 160.
        int f = 40 + 60 * g;
        // The selector already stands on game 0, so the first round needs no tap.
        if (g > 0) script += std::to_string(f) + " tap right\n";
        script += std::to_string(f + 10) + " tap up\n" + std::to_string(f + 20) + " tap down\n";
        dumpAtFrames += (g ? "," : "") + std::to_string(f + 5) + "," + std::to_string(f + 40);
    }
    ProgramRun run = vexmo({"--headless", "--data-dir", dir.path().string(), "--frames", "340", "--dump-at",
                            dumpAtFrames, "--script", "-"},
                           script);
    auto dumps = dumpsOf(run.out);
    expectRanToTheEnd(run, dumps, 340);
    for (int g = 0; g < 5; ++g) {
        SCOPED_TRACE(kSceneNames[g]);
        int f = 40 + 60 * g;
        const rapidjson::Document* before = dumpAt(dumps, f + 5);
        const rapidjson::Document* after = dumpAt(dumps, f + 40);
        if (!before || !after) continue;
        EXPECT_EQ(label(*before, "level"), n(9));  // a level past 9 reads as 9
        // One press of up goes from 9 to 0, not to a number past the largest int.
        EXPECT_EQ(label(*after, "level"), n(0));
        // Down raises the speed, and from the largest value it comes back to 0.
        EXPECT_EQ(label(*after, "speed"), g == brick::kBreakerGame ? n(0) : "null");
    }
}

// The parameter is the game's number, which also picks its scene name.
class BadInputLargestRecord : public testing::TestWithParam<int> {};

TEST_P(BadInputLargestRecord, TheGamePlaysFromIt) {
    const int game = GetParam();
    TempDir dir;
    putLargestRecords(dir.path(), game);
    // The script presses the buttons both briefly and for longer and pauses once, so scoring,
    // moving and speeding up all start from the extreme values.
    ProgramRun run = vexmo({"--headless", "--data-dir", dir.path().string(), "--frames", "1500", "--dump-every",
                            "50", "--script", "-"},
                           "10 tap sp\n40 tap sp\n"  // the game starts at the record's level and speed
                           "70 tap action\n100 press left\n130 release left\n160 tap right\n190 tap up\n"
                           "220 tap down\n250 press action\n330 release action\n400 tap sp\n430 tap sp\n"
                           "500 press right\n700 release right\n800 press down\n1000 release down\n");
    auto dumps = dumpsOf(run.out);
    expectRanToTheEnd(run, dumps, 1500);
    auto scenes = scenesOf(dumps);
    // Needed before the two indexed reads below. Later scenes are left open, since how the game
    // goes on from such values is not what is tested.
    ASSERT_GE(scenes.size(), 2u);
    EXPECT_EQ(scenes[0], "home");
    EXPECT_EQ(scenes[1], kSceneNames[game]);
    expectPanelShowsNumbers(dumps);
}

INSTANTIATE_TEST_SUITE_P(Games, BadInputLargestRecord, testing::Range(0, 5),
                         [](const testing::TestParamInfo<int>& info) { return kSceneNames[info.param]; });

// A stored level outside 0 to 9 (a record written by hand or by another program) reads as the
// nearest of 0 and 9: in the selector, on the game's panel and in its rules. The record keeps
// its text until the game saves its own.
struct OutOfRangeLevel {
    int game;
    // Text and not a number, so that a level too large for an int can be written, such as
    // 2147483648.
    const char* level;  // as the record holds it
    const char* shown;
};

void PrintTo(const OutOfRangeLevel& c, std::ostream* os) { *os << kSceneNames[c.game] << " " << c.level; }

class BadInputLevel : public testing::TestWithParam<OutOfRangeLevel> {};

TEST_P(BadInputLevel, ReadsAsTheNearestOf0And9) {
    const OutOfRangeLevel& c = GetParam();
    const auto type = static_cast<brick::GameType>(c.game);
    const std::string key = brick::UserDataController::recordKey(type);
    // The arguments are score, level, best and speed. The level starts at 0 so that the next line
    // can find and replace it.
    std::string text = brick::UserDataController::makeRecord(type, 5, 0, 70, 0);
    // Searches for the first ":0,": for level 50 it becomes ":50,". If the record's layout changed
    // so that nothing matched, replace() would throw and the test would fail.
    text.replace(text.find(":0,"), 3, std::string(":") + c.level + ",");  // the level is the second member
    // Used twice, on separate directories, because the second run replaces the record that the
    // first must leave alone.
    auto fill = [&](const TempDir& dir) {
        putStore(dir.path(), [&](vx::KeyValueStore& s) {
            s.setString(key, text);
            s.setInt("CURRENT_GAME", c.game);
        });
    };

    // The selector only: it shows the level and writes no record.
    TempDir shown;
    fill(shown);
    // The intro ends at frame 10 and the game is never launched, so the dump at 30 shows the
    // selector.
    ProgramRun look = vexmo({"--headless", "--data-dir", shown.path().string(), "--frames", "40", "--dump-at", "30",
                             "--script", "-"},
                            "10 tap sp\n");
    auto lookDumps = dumpsOf(look.out);
    expectRanToTheEnd(look, lookDumps, 40);
    if (const rapidjson::Document* d = dumpAt(lookDumps, 30)) {
        EXPECT_STREQ((*d)["scene"].GetString(), "home");
        EXPECT_EQ(label(*d, "level"), c.shown);
    }
    // Clamping happens on reading only; looking at the game must leave the odd level in the store.
    EXPECT_EQ(vx::openDeviceStore(shown.path().string())->getString(key, ""), text);

    // Launched from the selector: the game plays at that level and saves it.
    TempDir played;
    fill(played);
    // The fixed seed makes the run repeatable. Only the shooter gets another press after the
    // launch, as its rules are checked through the score.
    ProgramRun play = vexmo({"--headless", "--seed", "1", "--data-dir", played.path().string(), "--frames", "200",
                             "--dump-at", "60,200", "--script", "-"},
                            std::string("10 tap sp\n40 tap sp\n") + (c.game == brick::kShooterGame ? "70 tap up\n" : ""));
    auto playDumps = dumpsOf(play.out);
    expectRanToTheEnd(play, playDumps, 200);
    const rapidjson::Document* start = dumpAt(playDumps, 60);
    const rapidjson::Document* later = dumpAt(playDumps, 200);
    // dumpAt() has already recorded the failure, so leaving here only avoids using a null pointer.
    if (!start || !later) return;
    EXPECT_STREQ((*start)["scene"].GetString(), kSceneNames[c.game]);
    EXPECT_EQ(label(*start, "level"), c.shown);
    int bricks = 0;  // above the paddle
    // Rows 0 to 17 of the 20, which leaves the paddle at the bottom out of the count.
    for (int y = 0; y < 18; ++y) {
        const std::string row = (*start)["board"][y].GetString();
        bricks += static_cast<int>(std::count(row.begin(), row.end(), '#'));
    }
    // A level with no layout of its own would leave this area almost empty, so the number of lit
    // cells shows that the clamped level was really used.
    if (c.game == brick::kBreakerGame) {
        EXPECT_GT(bricks, 10) << "the level's bricks are missing";
    }
    if (c.game == brick::kShooterGame) {
        // Up fires continuously: a hit at level L scores L + 1.
        const int score = std::stoi(label(*later, "score"));
        EXPECT_GT(score, 0);
        // At level 9 each hit gives 10, so the score must divide by 10. A game still using the
        // stored 57 would add 58 a hit.
        EXPECT_EQ(score % (std::stoi(c.shown) + 1), 0) << score;
    }
    auto store = vx::openDeviceStore(played.path().string());
    // The script never goes back to the home scene, yet the record must have been rewritten by the
    // time the program has ended.
    EXPECT_NE(store->getString(key, ""), text);
    EXPECT_TRUE(brick::UserDataController::isValidRecord(type, store->getString(key, "")));
    // The comma belongs to the search, so a level that merely begins with the expected digit is
    // not accepted.
    EXPECT_NE(store->getString(key, "").find(std::string("_LEVEL\":") + c.shown + ","), std::string::npos)
        << store->getString(key, "");
}

INSTANTIATE_TEST_SUITE_P(Records, BadInputLevel,
                         testing::Values(OutOfRangeLevel{brick::kConstructionGame, "10", "9"},
                                         OutOfRangeLevel{brick::kTankGame, "50", "9"},
                                         OutOfRangeLevel{brick::kCarGame, "50", "9"},
                                         OutOfRangeLevel{brick::kBreakerGame, "12", "9"},
                                         OutOfRangeLevel{brick::kShooterGame, "57", "9"},
                                         OutOfRangeLevel{brick::kCarGame, "2147483648", "9"},
                                         OutOfRangeLevel{brick::kBreakerGame, "-4", "0"}),
                         [](const testing::TestParamInfo<OutOfRangeLevel>& info) {
                             // Test names cannot contain a minus sign, so "-4" becomes "minus_4".
                             // The level is part of the name because the car and the breaker each
                             // appear twice.
                             return std::string(kSceneNames[info.param.game]) + "_" +
                                    (info.param.level[0] == '-' ? std::string("minus_") + (info.param.level + 1)
                                                                : std::string(info.param.level));
                         });

}  // namespace
