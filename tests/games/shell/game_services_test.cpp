// A game reaches the program only through what it is given (games/shell/game_services.h): no
// file of a game's folder includes the saves, the console host, the audio players, the director,
// the engine's random source, the texture cache, the files, the host bridge or the bare log, nor
// reaches a process-wide instance or the C library's rand() itself. (The module rules already
// keep the store, the selector and app/ out of its reach.)
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

const fs::path kGames = fs::path(VEXMO_SOURCE_ASSETS).parent_path() / "games";

std::string readAll(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

TEST(GameServices, AGameReachesTheProgramOnlyThroughItsServices) {
    const char* const kReachedOnlyThroughServices[] = {
        "#include \"save/",
        "#include \"frame/console_host.h\"",
        "#include \"engine/audio/",
        "#include \"engine/director.h\"",
        "#include \"engine/random.h\"",
        "#include \"engine/texture.h\"",
        "#include \"engine/file_utils.h\"",
        "#include \"engine/host/",
        "#include \"engine/log.h\"",
        "getInstance()",
        "::instance()",
        "consoleHost()",
        "rand()",
    };
    int files = 0;
    for (const auto& folder : fs::directory_iterator(kGames)) {
        if (!folder.is_directory() || folder.path().filename() == "shell") continue;
        for (const auto& entry : fs::recursive_directory_iterator(folder.path())) {
            if (!entry.is_regular_file()) continue;
            ++files;
            const std::string text = readAll(entry.path());
            for (const char* reach : kReachedOnlyThroughServices)
                EXPECT_EQ(text.find(reach), std::string::npos)
                    << fs::relative(entry.path(), kGames).string() << " has " << reach;
        }
    }
    EXPECT_GT(files, 0) << "no game found under " << kGames;
}

}  // namespace
