// The behaviour corpus: every scripted run in tests/corpus/ must give, byte for byte, the runner
// output committed beside it. A change that is meant is committed with its new outputs
// (bash tools/corpus.sh update), so that the diff shows what changed, frame by frame.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "tests/reliability/run_program.h"

namespace {

namespace fs = std::filesystem;
const fs::path kCorpus = fs::path(VEXMO_SOURCE_ASSETS).parent_path() / "tests" / "corpus";

std::string readFile(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

std::vector<std::string> caseNames() {
    std::vector<std::string> names;
    for (auto& e : fs::directory_iterator(kCorpus))
        if (e.path().extension() == ".script") names.push_back(e.path().stem().string());
    std::sort(names.begin(), names.end());
    return names;
}

// The runner's arguments from the script's first line, "# args: ...".
std::vector<std::string> argsOf(const std::string& script) {
    std::istringstream first(script.substr(0, script.find('\n')));
    std::string word;
    first >> word >> word;  // "#" "args:"
    std::vector<std::string> args{"--headless"};
    while (first >> word) args.push_back(word);
    return args;
}

// "line N: expected ... / got ..." for the first line that differs.
std::string firstDifference(const std::string& want, const std::string& got) {
    std::istringstream a(want), b(got);
    std::string la, lb;
    for (int n = 1;; ++n) {
        bool ha = static_cast<bool>(std::getline(a, la)), hb = static_cast<bool>(std::getline(b, lb));
        if (!ha && !hb) return "no difference";
        if (!ha || !hb || la != lb)
            return "line " + std::to_string(n) + ":\n  committed: " + (ha ? la.substr(0, 600) : "(end)") +
                   "\n  now:       " + (hb ? lb.substr(0, 600) : "(end)");
    }
}

class Corpus : public ::testing::TestWithParam<std::string> {};

TEST_P(Corpus, RunnerOutputIsUnchanged) {
    fs::path script = kCorpus / (GetParam() + ".script");
    std::vector<std::string> args = argsOf(readFile(script));
    args.insert(args.end(), {"--script", script.string()});
    reliability::ProgramRun run = reliability::runProgram(VEXMO_BINARY, args);
    ASSERT_EQ(run.status, 0) << run.summary();
    std::string want = readFile(kCorpus / (GetParam() + ".out"));
    EXPECT_TRUE(run.out == want) << GetParam() << ".out differs at " << firstDifference(want, run.out)
                                 << "\n(bash tools/corpus.sh update writes it again when the change is meant)";
}

INSTANTIATE_TEST_SUITE_P(Scenes, Corpus, ::testing::ValuesIn(caseNames()),
                         [](const auto& info) { return info.param; });

}  // namespace
