// Golden screenshots: fixed scenes drawn by the window path with the software renderer must come
// out exactly as the committed pictures in tests/sdl/golden/. A change to the drawing code that is
// meant to change pixels re-blesses them: VEXMO_BLESS_GOLDEN=1 ctest -R Golden (then look at them).
#include <cstdlib>
#include <cstring>
#include <fstream>

#include "tests/sdl/window_run.h"

#include "app/recording.h"

#ifndef VEXMO_GOLDEN_DIR
#error "VEXMO_GOLDEN_DIR names the folder of the committed pictures"
#endif

namespace window_test {
namespace {

struct GoldenScene {
    const char* name;
    int game;             // -1: the home scene
    int64_t frames;
    const char* script;   // presses, as the runner reads them
    bool replay = false;  // played as a recording of them (--replay): the REPLAY bar shows
};

const GoldenScene kScenes[] = {
    {"home", -1, 600, ""},  // the selector after the intro and the preload
    {"construction", 0, 300, ""},      // a game under way
    {"paused", 1, 200, "120 tap sp\n"},  // the tank battle, paused by S/P
    {"menu", -1, 310, "300 tap menu\n300 tap down\n"},  // the menu over the selector, its second row lit
    {"replay", 0, 300, "100 tap left\n", true},  // a construction game watched again
    {"settings", -1, 310, "300 tap settings\n300 tap left\n"},  // the settings, the volume a step down
};

struct Size2 {
    int width, height;
};
const Size2 kSizes[] = {{540, 960}, {1080, 1920}};

// Where the pictures differ: the count of differing pixels and the first one.
std::string compare(const vx::Image& want, const vx::Image& got) {
    if (want.width != got.width || want.height != got.height)
        return "size " + std::to_string(got.width) + "x" + std::to_string(got.height) + ", expected " +
               std::to_string(want.width) + "x" + std::to_string(want.height);
    size_t differ = 0, first = 0;
    for (size_t i = 0; i < want.rgba.size(); i += 4)
        if (std::memcmp(&want.rgba[i], &got.rgba[i], 4) != 0) {
            if (differ++ == 0) first = i / 4;
        }
    if (differ == 0) return "";
    return std::to_string(differ) + " pixels differ, the first at (" + std::to_string(first % want.width) + ", " +
           std::to_string(first / want.width) + ")";
}

class GoldenTest : public WindowTest {};

TEST_F(GoldenTest, FixedScenesDrawExactlyAsCommitted) {
    const bool bless = std::getenv("VEXMO_BLESS_GOLDEN") != nullptr;
    for (const Size2& size : kSizes)
        for (const GoldenScene& scene : kScenes) {
            const std::string file =
                std::string(scene.name) + "_" + std::to_string(size.width) + "x" + std::to_string(size.height) + ".png";
            SCOPED_TRACE(file);
            runner::Options o = baseOptions(file + "_store");
            o.width = size.width;
            o.height = size.height;
            o.game = scene.game;
            o.level = 2;
            o.frames = scene.frames;
            o.screenshot = (dir_ / file).string();
            if (scene.replay) {
                o.replayFile = (dir_ / (file + ".script")).string();
                std::ofstream(o.replayFile) << "# vexmo recording\n# version " << runner::programVersion()
                                            << "\n# seed 7\n# size " << size.width << "x" << size.height
                                            << "\n# game " << scene.game << " level 2 speed 0\n"
                                            << scene.script << "# end " << scene.frames << "\n";
                o.game = -1;
            } else if (*scene.script) {
                o.scriptFile = (dir_ / (file + ".script")).string();
                std::ofstream(o.scriptFile) << scene.script;
            }
            ASSERT_EQ(runWindow(o), 0);
            resetEngine();
            auto got = vx::decodeImageFile(o.screenshot);
            ASSERT_TRUE(got) << "no screenshot written";

            const fs::path golden = fs::path(VEXMO_GOLDEN_DIR) / file;
            if (bless) {
                fs::copy_file(o.screenshot, golden, fs::copy_options::overwrite_existing);
                continue;
            }
            auto want = vx::decodeImageFile(golden.string());
            ASSERT_TRUE(want) << "no committed picture " << golden << " (bless with VEXMO_BLESS_GOLDEN=1)";
            std::string difference = compare(*want, *got);
            if (!difference.empty()) {
                // Kept beside the build for a look.
                fs::copy_file(o.screenshot, fs::current_path() / ("golden_actual_" + file),
                              fs::copy_options::overwrite_existing);
            }
            EXPECT_EQ(difference, "") << "the picture drawn is kept as golden_actual_" << file;
        }
}

}  // namespace
}  // namespace window_test
