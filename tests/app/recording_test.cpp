// The recorder's files when the disk is full or the run is cut short: a line that cannot be
// written waits in memory for the next one that can, a recording that never could is said lost,
// and a file replaced at the end keeps an earlier recording of that name until the end.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>

#include "app/recording.h"
#include "tests/support/temp_dir.h"

namespace fs = std::filesystem;

namespace {

using testing_support::TempDir;

std::string readFile(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void writeFile(const fs::path& p, const std::string& bytes) { std::ofstream(p, std::ios::binary) << bytes; }

runner::Recording header() {
    runner::Recording r;
    r.version = runner::programVersion();
    r.seed = 7;
    r.width = 540;
    r.height = 960;
    r.saved = {"current-game 3", "sound on"};
    return r;
}

// Presses and releases of the action button from `from` to `to`, then the background.
void play(runner::Recorder& recorder, int64_t from, int64_t to) {
    for (int64_t frame = from; frame < to; frame += 2) {
        recorder.note(frame, brick::ButtonCommand{brick::ConsoleButton::Action, vx::CommandPhase::Press, 1});
        recorder.note(frame + 1, brick::ButtonCommand{brick::ConsoleButton::Action, vx::CommandPhase::Release, 1});
    }
    recorder.note(to, runner::Lifecycle::Background);
}

// The recording of a whole run, as a recorder writes it with nothing in its way.
std::string wholeRecording(const fs::path& dir) {
    const fs::path file = dir / "whole.script";
    runner::Recorder recorder;
    std::ostringstream err;
    EXPECT_TRUE(recorder.addFile(file.string(), nullptr));
    recorder.start(header(), err);
    play(recorder, 10, 200);
    play(recorder, 200, 400);
    recorder.finish(400);
    EXPECT_EQ(err.str(), "");
    return readFile(file);
}

enum class Space { ComesBack, NeverComesBack };
enum class Kind { InPlace, ReplacedAtTheEnd };

struct DiskFullCase {
    const char* name;
    Space space;
    Kind kind;
};

// A child process whose files may grow only as far as the header (the disk full right after
// it) records a run; with `space` coming back half way or not at all. Returns what it said.
std::string recordOnAFullDisk(const fs::path& file, const DiskFullCase& c) {
    int said[2];
    if (pipe(said) != 0) return "no pipe";
    const pid_t child = fork();
    if (child == 0) {
        close(said[0]);
        std::signal(SIGXFSZ, SIG_IGN);  // a write past the limit fails instead
        rlimit limit{};
        getrlimit(RLIMIT_FSIZE, &limit);
        const rlim_t unlimited = limit.rlim_cur;
        limit.rlim_cur = runner::recordingHeader(header()).size();
        if (setrlimit(RLIMIT_FSIZE, &limit) != 0) _exit(3);
        std::ostringstream err;
        {
            runner::Recorder recorder;
            const bool added = c.kind == Kind::InPlace ? recorder.addFile(file.string(), nullptr)
                                                        : recorder.addFileReplacedAtTheEnd(file.string(), nullptr);
            if (!added) _exit(4);
            recorder.start(header(), err);
            play(recorder, 10, 200);
            if (c.space == Space::ComesBack) {
                limit.rlim_cur = unlimited;
                setrlimit(RLIMIT_FSIZE, &limit);
            }
            play(recorder, 200, 400);
            recorder.finish(400);
        }
        const std::string text = err.str();
        if (write(said[1], text.data(), text.size()) != static_cast<ssize_t>(text.size())) _exit(5);
        _exit(0);
    }
    close(said[1]);
    std::string text;
    char buf[4096];
    for (ssize_t n; (n = read(said[0], buf, sizeof buf)) > 0;) text.append(buf, static_cast<size_t>(n));
    close(said[0]);
    int status = 0;
    waitpid(child, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the child failed: " << status;
    return text;
}

}  // namespace

TEST(Recorder, ADiskFullKeepsTheLinesUntilTheyCanBeWrittenOrSaysTheRecordingIsLost) {
    const DiskFullCase cases[] = {
        {"in place, the space comes back", Space::ComesBack, Kind::InPlace},
        {"replaced at the end, the space comes back", Space::ComesBack, Kind::ReplacedAtTheEnd},
        {"in place, the disk stays full", Space::NeverComesBack, Kind::InPlace},
        {"replaced at the end, the disk stays full", Space::NeverComesBack, Kind::ReplacedAtTheEnd},
    };
    for (const DiskFullCase& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const std::string whole = wholeRecording(dir.path());
        const fs::path file = dir.path() / "run.script";
        if (c.kind == Kind::ReplacedAtTheEnd) writeFile(file, "an earlier recording\n");
        const std::string said = recordOnAFullDisk(file, c);
        if (c.space == Space::ComesBack) {
            EXPECT_EQ(said, "");
            EXPECT_EQ(readFile(file), whole) << "lines were dropped while the disk was full";
        } else {
            EXPECT_EQ(said, "vexmo: the recording \"" + file.string() + "\" cannot be written (File too large); it is lost\n");
            if (c.kind == Kind::InPlace) EXPECT_FALSE(fs::exists(file)) << "a recording missing lines is left";
            else EXPECT_EQ(readFile(file), "an earlier recording\n");
        }
        for (const auto& e : fs::directory_iterator(dir.path()))
            EXPECT_TRUE(e.path() == file || e.path().filename() == "whole.script") << "left behind: " << e.path();
    }
}

// A run cut short (killed) while it records into a file replaced at the end leaves the earlier
// recording of that name as it was; what it played is beside it.
TEST(Recorder, ARunCutShortLeavesAnEarlierFileOfTheNameAsItWas) {
    TempDir dir;
    const fs::path file = dir.path() / "run.script";
    writeFile(file, "an earlier recording\n");
    const pid_t child = fork();
    if (child == 0) {
        std::ostringstream err;
        runner::Recorder recorder;
        if (!recorder.addFileReplacedAtTheEnd(file.string(), nullptr)) _exit(4);
        recorder.start(header(), err);
        play(recorder, 10, 200);
        _exit(0);  // no finish, no destructor: as a kill leaves it
    }
    int status = 0;
    waitpid(child, &status, 0);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_EQ(readFile(file), "an earlier recording\n");
    int beside = 0;
    for (const auto& e : fs::directory_iterator(dir.path()))
        if (e.path() != file) {
            ++beside;
            EXPECT_EQ(readFile(e.path()).rfind(runner::recordingHeader(header()), 0), 0u) << e.path();
        }
    EXPECT_EQ(beside, 1);
}
