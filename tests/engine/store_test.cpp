#include <sqlite3.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <chrono>
#include <climits>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <limits>
#include <map>
#include <mutex>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "engine/log.h"
#include "engine/random.h"
#include "engine/store/key_value_store.h"
#include "engine/store/typed_store.h"
#include "engine/store/unsaved_file.h"
#include "games/car/brick_car_game.h"
#include "save/user_data_controller.h"
#include "tests/support/headless_app.h"
#include "tests/support/temp_dir.h"

namespace fs = std::filesystem;

namespace {

using testing_support::TempDir;

// Collects the engine's log lines while it lives.
class LogCapture {
public:
    LogCapture() {
        id_ = vx::addLogSink([this](const std::string& tag, const std::string& line) {
            if (tag == "engine") lines_.push_back(line);
        });
    }
    ~LogCapture() { vx::removeLogSink(id_); }
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;
    const std::vector<std::string>& lines() const { return lines_; }
    std::string all() const {
        std::string s;
        for (auto& l : lines_) s += l + "\n";
        return s;
    }

private:
    int id_;
    std::vector<std::string> lines_;
};

// Sets or clears an environment variable for a scope.
class EnvVar {
public:
    EnvVar(const char* name, const char* value) : name_(name) {
        if (const char* old = std::getenv(name)) old_ = old;
        if (value) setenv(name, value, 1);
        else unsetenv(name);
    }
    ~EnvVar() {
        if (old_) setenv(name_, old_->c_str(), 1);
        else unsetenv(name_);
    }
    EnvVar(const EnvVar&) = delete;
    EnvVar& operator=(const EnvVar&) = delete;

private:
    const char* name_;
    std::optional<std::string> old_;
};

std::string readFile(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

void writeFile(const fs::path& p, const std::string& bytes) {
    std::ofstream out(p, std::ios::binary | std::ios::trunc);
    out << bytes;
}

std::string randomBytes(size_t n, unsigned seed) {
    std::mt19937 rng(seed);
    std::string s(n, '\0');
    for (auto& c : s) c = static_cast<char>(rng());
    return s;
}

// Every regular file under root with its bytes.
std::map<std::string, std::string> snapshot(const fs::path& root) {
    std::map<std::string, std::string> files;
    for (auto& e : fs::recursive_directory_iterator(root))
        if (e.is_regular_file()) files[fs::relative(e.path(), root).string()] = readFile(e.path());
    return files;
}

// The first line of quick_check on a file, opened read-only beside the store.
std::string quickCheck(const fs::path& db) {
    sqlite3* raw = nullptr;
    int rc = sqlite3_open_v2(db.c_str(), &raw, SQLITE_OPEN_READWRITE, nullptr);
    std::unique_ptr<sqlite3, decltype(&sqlite3_close)> conn(raw, &sqlite3_close);
    if (rc != SQLITE_OK) return std::string("cannot open: ") + sqlite3_errstr(rc);
    sqlite3_stmt* s = nullptr;
    rc = sqlite3_prepare_v2(raw, "PRAGMA quick_check", -1, &s, nullptr);
    std::string result = "no result";
    if (rc == SQLITE_OK && sqlite3_step(s) == SQLITE_ROW)
        result = reinterpret_cast<const char*>(sqlite3_column_text(s, 0));
    else
        result = sqlite3_errmsg(raw);
    sqlite3_finalize(s);
    return result;
}

// A real store file with a few pages of saved games, closed so that everything is in the main file.
std::string savedDatabaseBytes() {
    static const std::string bytes = [] {
        TempDir scratch;
        {
            auto store = vx::openDeviceStore(scratch.path().string());
            for (int i = 0; i < 300; ++i)
                store->setString("record_" + std::to_string(i), std::string(100, 'a' + i % 26));
            store->setInt("CURRENT_GAME", 3);
        }
        return readFile(scratch.path() / "vexmo.db");
    }();
    return bytes;
}

std::string savedRecord(int i) { return std::string(100, 'a' + i % 26); }

// A store as a crash leaves it: the file, and its log holding the last `writes` writes (one
// frame each: each is on disk before the next is made), copied while the store was open.
struct FileAndLog {
    std::string db, wal;
};
FileAndLog storeWithItsLog(int writes) {
    TempDir scratch;
    writeFile(scratch.path() / "vexmo.db", savedDatabaseBytes());
    auto store = vx::openDeviceStore(scratch.path().string());
    for (int i = 0; i < writes; ++i) {
        store->setInt("latest_" + std::to_string(i), i);
        if (!store->flush(std::chrono::seconds(5))) ADD_FAILURE() << "write " << i << " is not on disk";
    }
    return {readFile(scratch.path() / "vexmo.db"), readFile(scratch.path() / "vexmo.db-wal")};
}

constexpr size_t kLogHeader = 32, kFrameHeader = 24, kPage = 4096;
size_t frameAt(int n) { return kLogHeader + n * (kFrameHeader + kPage); }

// Runs SQL on a database file outside the store.
void runSql(const fs::path& file, const char* sql) {
    sqlite3* db = nullptr;
    sqlite3_open(file.c_str(), &db);
    char* error = nullptr;
    if (sqlite3_exec(db, sql, nullptr, nullptr, &error) != SQLITE_OK) ADD_FAILURE() << sql << ": " << error;
    sqlite3_free(error);
    sqlite3_close(db);
}

int pragmaOf(const fs::path& file, const char* pragma) {
    sqlite3* db = nullptr;
    sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READONLY, nullptr);
    sqlite3_stmt* s = nullptr;
    int value = -1;
    if (sqlite3_prepare_v2(db, pragma, -1, &s, nullptr) == SQLITE_OK && sqlite3_step(s) == SQLITE_ROW)
        value = sqlite3_column_int(s, 0);
    sqlite3_finalize(s);
    sqlite3_close(db);
    return value;
}

// ---------------------------------------------------------------------------------------------
// Typed reads, the same for the memory store and the database.

using Write = std::function<void(vx::KeyValueStore&, const std::string&)>;
Write setBool(bool v) { return [v](vx::KeyValueStore& s, const std::string& k) { s.setBool(k, v); }; }
Write setInt(int v) { return [v](vx::KeyValueStore& s, const std::string& k) { s.setInt(k, v); }; }
Write setDouble(double v) { return [v](vx::KeyValueStore& s, const std::string& k) { s.setDouble(k, v); }; }
Write setString(std::string v) { return [v](vx::KeyValueStore& s, const std::string& k) { s.setString(k, v); }; }

// What each typed read returns; nullopt: the caller's default.
struct Reads {
    std::optional<bool> asBool;
    std::optional<int> asInt;
    std::optional<double> asDouble;
    std::optional<std::string> asString;
};

struct ReadCase {
    const char* name;
    std::string key;
    std::vector<Write> writes;  // in order; the last decides
    Reads expected;
};

const double kInf = std::numeric_limits<double>::infinity();
const std::string kRecord = R"({"CAR_SCORE":1250.0,"CAR_LEVEL":3,"CAR_H_SCORE":9800.0})";
const std::string kNulAndUtf8("a\0b\xc3\xa9\xe2\x82\xac", 8);
const std::string kLarge(200000, 'x');

const std::vector<ReadCase> kReadCases = {
    {"never written", "never", {}, {}},
    {"bool true", "b1", {setBool(true)}, {true, 1, 1.0, {}}},
    {"bool false", "b0", {setBool(false)}, {false, 0, 0.0, {}}},
    {"int", "i42", {setInt(42)}, {true, 42, 42.0, {}}},
    {"int zero", "i0", {setInt(0)}, {false, 0, 0.0, {}}},
    {"int minimum", "imin", {setInt(INT_MIN)}, {true, INT_MIN, -2147483648.0, {}}},
    {"int maximum", "imax", {setInt(INT_MAX)}, {true, INT_MAX, 2147483647.0, {}}},
    {"double read as int is truncated", "d1250", {setDouble(1250.7)}, {{}, 1250, 1250.7, {}}},
    {"negative double is truncated toward zero", "dneg", {setDouble(-3.9)}, {{}, -3, -3.9, {}}},
    {"high score as the games write it", "high_score", {setDouble(9800.0)}, {{}, 9800, 9800.0, {}}},
    {"double keeps every bit", "dbits", {setDouble(0.1 + 0.2)}, {{}, 0, 0.1 + 0.2, {}}},
    {"double above the int range clamps", "dbig", {setDouble(1e12)}, {{}, INT_MAX, 1e12, {}}},
    {"double below the int range clamps", "dsmall", {setDouble(-1e12)}, {{}, INT_MIN, -1e12, {}}},
    {"infinity clamps", "dinf", {setDouble(kInf)}, {{}, INT_MAX, kInf, {}}},
    {"NaN is not kept", "dnan", {setInt(5), setDouble(std::nan(""))}, {}},
    {"numeric text is not parsed", "s12", {setString("12")}, {{}, {}, {}, "12"}},
    {"empty text is a value, not the default", "sempty", {setString("")}, {{}, {}, {}, ""}},
    {"text with a NUL byte and UTF-8", "snul", {setString(kNulAndUtf8)}, {{}, {}, {}, kNulAndUtf8}},
    {"a saved game record", "CAR_DATA", {setString(kRecord)}, {{}, {}, {}, kRecord}},
    {"large text", "slarge", {setString(kLarge)}, {{}, {}, {}, kLarge}},
    {"a write of another type replaces the value", "retyped", {setInt(7), setString("seven")}, {{}, {}, {}, "seven"}},
    {"text replaced by a bool", "retyped2", {setString("x"), setBool(true)}, {true, 1, 1.0, {}}},
    {"overwrite keeps the last value", "again", {setInt(1), setInt(2), setInt(3)}, {true, 3, 3.0, {}}},
    {"keys are case-sensitive (lower)", "cs_data", {setString("lower")}, {{}, {}, {}, "lower"}},
    {"keys are case-sensitive (upper)", "CS_DATA", {setString("upper")}, {{}, {}, {}, "upper"}},
    {"a key with quotes and SQL", "'; DROP TABLE kv; --", {setInt(3)}, {true, 3, 3.0, {}}},
    {"the empty key", "", {setString("empty key")}, {{}, {}, {}, "empty key"}},
};

void expectReads(vx::KeyValueStore& store, const ReadCase& c) {
    SCOPED_TRACE(c.name);
    for (bool def : {false, true}) EXPECT_EQ(store.getBool(c.key, def), c.expected.asBool.value_or(def));
    for (int def : {-77, 91}) EXPECT_EQ(store.getInt(c.key, def), c.expected.asInt.value_or(def));
    for (double def : {-7.25, 8.5}) EXPECT_EQ(store.getDouble(c.key, def), c.expected.asDouble.value_or(def));
    for (const char* def : {"<none>", "other"})
        EXPECT_EQ(store.getString(c.key, def), c.expected.asString.value_or(def));
}

struct StoreKind {
    const char* name;
    bool persistent;
    std::function<std::unique_ptr<vx::KeyValueStore>(const fs::path& dir)> open;
};

class TypedReadsTest : public testing::TestWithParam<StoreKind> {
protected:
    TempDir dir_;
};

TEST_P(TypedReadsTest, EveryCaseReadsAsWrittenAndSurvivesReopening) {
    LogCapture log;
    auto store = GetParam().open(dir_.path());
    for (auto& c : kReadCases)
        for (auto& write : c.writes) write(*store, c.key);
    for (auto& c : kReadCases) expectReads(*store, c);

    if (GetParam().persistent) {
        store.reset();
        auto reopened = GetParam().open(dir_.path());
        SCOPED_TRACE("after reopening");
        for (auto& c : kReadCases) expectReads(*reopened, c);
    }
    EXPECT_TRUE(log.lines().empty()) << log.all();
}

INSTANTIATE_TEST_SUITE_P(
    Stores, TypedReadsTest,
    testing::Values(StoreKind{"Memory", false, [](const fs::path&) { return vx::makeMemoryStore(); }},
                    StoreKind{"Database", true, [](const fs::path& d) { return vx::openDeviceStore(d.string()); }}),
    [](const testing::TestParamInfo<StoreKind>& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------------------------
// The database on disk.

TEST(DeviceStore, ASecondCopyOnTheDirectoryIsToldAndKeepsItsSavesInMemory) {
    // A second window, or the runner, pointed at the game's data directory while the game runs.
    TempDir dir;
    auto game = vx::openDeviceStore(dir.path().string());
    game->setInt("CS_DATA_BEST", 14);
    LogCapture log;
    auto second = vx::openDeviceStore(dir.path().string());
    ASSERT_EQ(log.lines().size(), 1u) << log.all();
    EXPECT_NE(log.lines()[0].find("is in use by another running copy of the game"), std::string::npos) << log.all();
    EXPECT_EQ(second->getInt("CS_DATA_BEST", 0), 0) << "the second copy starts from the defaults";
    second->setInt("CS_DATA_BEST", 10);
    EXPECT_EQ(second->getInt("CS_DATA_BEST", 0), 10);
    EXPECT_EQ(game->getInt("CS_DATA_BEST", 0), 14);
    second.reset();
    game.reset();
    EXPECT_EQ(vx::openDeviceStore(dir.path().string())->getInt("CS_DATA_BEST", 0), 14) << "the older best came back";
}

TEST(DeviceStore, OfCopiesStartedAtOnceExactlyOneOwnsTheDirectory) {
    // Each child opens the store, says whether it owns it, and holds it until the parent lets go.
    constexpr int kCopies = 4;
    TempDir dir;
    int release[2], answers[2];
    ASSERT_EQ(pipe(release), 0);
    ASSERT_EQ(pipe(answers), 0);
    std::vector<pid_t> children;
    for (int i = 0; i < kCopies; ++i) {
        pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            close(release[1]);
            char told = 0;
            int sink = vx::addLogSink([&](const std::string& tag, const std::string& line) {
                if (tag == "engine") told = line.find("in use by another running copy") != std::string::npos ? 't' : 'x';
            });
            auto store = vx::openDeviceStore(dir.path().string());
            store->setInt("opened", 1);
            if (!store->flush(std::chrono::seconds(5))) _exit(5);
            vx::removeLogSink(sink);
            char answer = told ? told : 'o';
            if (write(answers[1], &answer, 1) != 1) _exit(4);
            char c;
            while (read(release[0], &c, 1) > 0) {
            }
            _exit(0);
        }
        children.push_back(child);
    }
    close(release[0]);
    close(answers[1]);
    std::string said;
    char c;
    while (static_cast<int>(said.size()) < kCopies && read(answers[0], &c, 1) == 1) said += c;
    close(release[1]);
    close(answers[0]);
    for (pid_t child : children) waitpid(child, nullptr, 0);
    std::sort(said.begin(), said.end());
    EXPECT_EQ(said, "o" + std::string(kCopies - 1, 't')) << "o: owns the store, t: told it is in use";
    EXPECT_EQ(vx::openDeviceStore(dir.path().string())->getInt("opened", 0), 1);
}

TEST(DeviceStore, ANewStoreIsMarkedAsOursAndAnOlderUnmarkedOneIsKept) {
    TempDir dir;
    vx::openDeviceStore(dir.path().string())->setInt("CURRENT_GAME", 2);
    EXPECT_EQ(pragmaOf(dir.path() / "vexmo.db", "PRAGMA application_id"), 0x56786d6f);
    EXPECT_EQ(pragmaOf(dir.path() / "vexmo.db", "PRAGMA user_version"), 1);

    // A store written before the mark: its table and nothing else. The players' saves are kept.
    TempDir older;
    runSql(older.path() / "vexmo.db",
           "CREATE TABLE kv (key TEXT PRIMARY KEY NOT NULL, type TEXT NOT NULL, value) WITHOUT ROWID;"
           "INSERT INTO kv VALUES ('CS_DATA', 'text', '{\"CS_SCORE\":0.0,\"CS_LEVEL\":3,\"CS_H_SCORE\":9800.0}');");
    LogCapture log;
    auto store = vx::openDeviceStore(older.path().string());
    EXPECT_EQ(store->getString("CS_DATA", ""), R"({"CS_SCORE":0.0,"CS_LEVEL":3,"CS_H_SCORE":9800.0})");
    store.reset();
    EXPECT_TRUE(log.lines().empty()) << log.all();
    EXPECT_EQ(pragmaOf(older.path() / "vexmo.db", "PRAGMA application_id"), 0x56786d6f);
}

// One byte of the header changed, in each of its fields, to a few values: the store either
// opens the file as it is with every record, or sets it aside and starts afresh; never does it
// leave the game in memory, at this start or the next.
TEST(DeviceStore, EveryOneByteDamageOfTheHeaderIsReadOrSetAside) {
    const std::string sound = savedDatabaseBytes();
    // The magic text, page size, format versions, reserved bytes, payload fractions, change
    // counter, page count, free list, schema cookie, schema format, cache size, vacuum roots,
    // text encoding, user version, application id, the unused bytes and the version numbers.
    const size_t offsets[] = {0,  7,  15, 16, 17, 18, 19, 20, 21, 22, 23, 27, 31, 35, 39,
                              43, 44, 47, 51, 55, 56, 59, 63, 67, 68, 71, 72, 91, 95, 99};
    int setAside = 0, read = 0;
    for (size_t at : offsets) {
        const auto original = static_cast<unsigned char>(sound[at]);
        for (int value : {0x00, 0xff, original ^ 0x01, original + 3}) {
            value &= 0xff;
            if (value == original) continue;
            SCOPED_TRACE("byte " + std::to_string(at) + " = " + std::to_string(value));
            TempDir dir;
            std::string damaged = sound;
            damaged[at] = static_cast<char>(value);
            writeFile(dir.path() / "vexmo.db", damaged);
            {
                LogCapture log;
                auto store = vx::openDeviceStore(dir.path().string());
                if (log.lines().empty()) {
                    ++read;
                    EXPECT_EQ(store->getString("record_7", ""), savedRecord(7));
                } else {
                    ++setAside;
                    ASSERT_EQ(log.lines().size(), 1u) << log.all();
                    EXPECT_NE(log.lines()[0].find("was damaged"), std::string::npos) << log.all();
                    EXPECT_TRUE(readFile(dir.path() / "vexmo.db.damaged-1") == damaged);
                }
                store->setInt("after", 1);
            }
            LogCapture log;
            EXPECT_EQ(vx::openDeviceStore(dir.path().string())->getInt("after", 0), 1) << "the save was lost";
            EXPECT_TRUE(log.lines().empty()) << log.all();
            if (HasFatalFailure() || HasFailure()) return;
        }
    }
    EXPECT_GT(setAside, 0);
    EXPECT_GT(read, 0);
}

// A log whose end was cut short by a crash holds no write that returned: it is read up to
// there, as SQLite reads it.
TEST(DeviceStore, ALogCutShortAtItsLastFrameIsReadUpToThere) {
    FileAndLog crashed = storeWithItsLog(3);
    ASSERT_GE(crashed.wal.size(), frameAt(3));
    for (size_t cut : {frameAt(2) + kFrameHeader, frameAt(2) + kFrameHeader + 100}) {
        SCOPED_TRACE(cut);
        TempDir dir;
        writeFile(dir.path() / "vexmo.db", crashed.db);
        std::string wal = crashed.wal.substr(0, cut);
        if (cut > frameAt(2) + kFrameHeader) wal += std::string(frameAt(3) - cut, 'x');  // the page half written
        writeFile(dir.path() / "vexmo.db-wal", wal);
        LogCapture log;
        auto store = vx::openDeviceStore(dir.path().string());
        EXPECT_TRUE(log.lines().empty()) << log.all();
        EXPECT_EQ(store->getInt("latest_1", -1), 1);
        EXPECT_EQ(store->getInt("latest_2", -1), -1);
    }
}

TEST(DeviceStore, DefaultDirectoryFollowsTheEnvironment) {
    TempDir dir;
    std::string xdg = (dir.path() / "xdg").string();
    std::string home = (dir.path() / "home").string();
    {
        EnvVar x("XDG_DATA_HOME", xdg.c_str());
        EnvVar h("HOME", home.c_str());
        EXPECT_EQ(vx::defaultDataDir(), xdg + "/vexmo");
        auto store = vx::openDeviceStore("");  // creates the missing directories
        store->setInt("CURRENT_GAME", 4);
    }
    EXPECT_EQ(vx::openDeviceStore(xdg + "/vexmo")->getInt("CURRENT_GAME", 0), 4);
    {
        EnvVar x("XDG_DATA_HOME", "");
        EnvVar h("HOME", home.c_str());
        EXPECT_EQ(vx::defaultDataDir(), home + "/.local/share/vexmo");
        vx::openDeviceStore("")->setInt("CURRENT_GAME", 2);
    }
    EXPECT_EQ(vx::openDeviceStore(home + "/.local/share/vexmo")->getInt("CURRENT_GAME", 0), 2);
    {
        EnvVar x("XDG_DATA_HOME", nullptr);
        EnvVar h("HOME", nullptr);
        EXPECT_EQ(vx::defaultDataDir(), "");
        LogCapture log;
        auto store = vx::openDeviceStore("");
        store->setInt("CURRENT_GAME", 1);
        EXPECT_EQ(store->getInt("CURRENT_GAME", 0), 1);
        EXPECT_EQ(log.lines().size(), 1u) << log.all();
    }
}

// ---------------------------------------------------------------------------------------------
// Faults: the game runs on with defaults, one clear line is logged, nothing saved is destroyed.

enum class Outcome {
    InMemory,  // the directory cannot be used: everything there is left as it was
    SetAside,  // the file is damaged: kept under a new name, a fresh database started
};

struct FaultCase {
    const char* name;
    // Lays out the fault under root; returns the data directory to open.
    std::function<fs::path(const fs::path& root)> prepare;
    Outcome outcome;
    const char* logged;  // words the log line must hold
    bool needsPermissions = false;  // meaningless for a user who may write anywhere
};

// Test listings name a case by its words, not its bytes.
void PrintTo(const FaultCase& c, std::ostream* os) { *os << c.name; }

fs::path withDatabase(const fs::path& root, const std::string& bytes) {
    fs::path dir = root / "data";
    fs::create_directories(dir);
    writeFile(dir / "vexmo.db", bytes);
    return dir;
}

std::string withByteRange(std::string bytes, size_t from, const std::string& replacement) {
    bytes.replace(from, replacement.size(), replacement);
    return bytes;
}

const std::vector<FaultCase> kFaultCases = {
    {"data directory under a regular file",
     [](const fs::path& root) {
         writeFile(root / "plain", "a file, not a directory");
         return root / "plain" / "vexmo";
     },
     Outcome::InMemory, "cannot write to the data directory"},
    {"data directory is a regular file",
     [](const fs::path& root) {
         writeFile(root / "plain", "a file, not a directory");
         return root / "plain";
     },
     Outcome::InMemory, "cannot write to the data directory"},
    {"read-only data directory holding a saved game",
     [](const fs::path& root) {
         fs::path dir = withDatabase(root, savedDatabaseBytes());
         fs::permissions(dir, fs::perms::owner_read | fs::perms::owner_exec);
         return dir;
     },
     Outcome::InMemory, "cannot write to the data directory", true},
    {"read-only database file",
     [](const fs::path& root) {
         fs::path dir = withDatabase(root, savedDatabaseBytes());
         fs::permissions(dir / "vexmo.db", fs::perms::owner_read);
         return dir;
     },
     Outcome::InMemory, "cannot be written", true},
    {"random bytes",
     [](const fs::path& root) { return withDatabase(root, randomBytes(8192, 7)); },
     Outcome::SetAside, "damaged"},
    {"a short text file",
     [](const fs::path& root) { return withDatabase(root, "high_score=9800\n"); },
     Outcome::SetAside, "damaged"},
    {"truncated database",
     [](const fs::path& root) {
         std::string db = savedDatabaseBytes();
         return withDatabase(root, db.substr(0, db.size() / 2));
     },
     Outcome::SetAside, "damaged"},
    {"database cut inside its first page",
     [](const fs::path& root) { return withDatabase(root, savedDatabaseBytes().substr(0, 1000)); },
     Outcome::SetAside, "damaged"},
    {"damaged header",
     [](const fs::path& root) { return withDatabase(root, withByteRange(savedDatabaseBytes(), 0, "Not a database!")); },
     Outcome::SetAside, "damaged"},
    {"damaged page inside the database",
     [](const fs::path& root) {
         return withDatabase(root, withByteRange(savedDatabaseBytes(), 4096 + 8, randomBytes(2000, 11)));
     },
     Outcome::SetAside, "damaged"},
    {"a database of another program",
     [](const fs::path& root) {
         fs::path dir = withDatabase(root, "");
         sqlite3* db = nullptr;
         sqlite3_open((dir / "vexmo.db").c_str(), &db);
         sqlite3_exec(db, "CREATE TABLE kv (name TEXT, data BLOB); INSERT INTO kv VALUES ('a', x'00')", nullptr,
                      nullptr, nullptr);
         sqlite3_close(db);
         return dir;
     },
     Outcome::SetAside, "not a store database"},
    {"another program's database with a table like ours",
     [](const fs::path& root) {
         fs::path dir = withDatabase(root, "");
         runSql(dir / "vexmo.db",
                "PRAGMA application_id=1234;"
                "CREATE TABLE kv (key TEXT PRIMARY KEY NOT NULL, type TEXT NOT NULL, value) WITHOUT ROWID;"
                "INSERT INTO kv VALUES ('CURRENT_GAME', 'int', 4);");
         return dir;
     },
     Outcome::SetAside, "not a store database"},
    {"a database of ours with another program's table in it",
     [](const fs::path& root) {
         fs::path dir = withDatabase(root, savedDatabaseBytes());
         runSql(dir / "vexmo.db", "CREATE TABLE photos (id INTEGER PRIMARY KEY, data BLOB)");
         return dir;
     },
     Outcome::SetAside, "not a store database"},
    {"log with a damaged header",
     [](const fs::path& root) {
         FileAndLog crashed = storeWithItsLog(3);
         fs::path dir = withDatabase(root, crashed.db);
         crashed.wal[20] ^= 0x10;  // a salt, under the header's checksum
         writeFile(dir / "vexmo.db-wal", crashed.wal);
         return dir;
     },
     Outcome::SetAside, "header of its log is damaged"},
    {"log with a damaged first frame",
     [](const fs::path& root) {
         FileAndLog crashed = storeWithItsLog(3);
         fs::path dir = withDatabase(root, crashed.db);
         crashed.wal[frameAt(0) + kFrameHeader + 2000] ^= 0x01;
         writeFile(dir / "vexmo.db-wal", crashed.wal);
         return dir;
     },
     Outcome::SetAside, "frame 1 of its log is damaged"},
    {"log with a damaged frame header in the middle",
     [](const fs::path& root) {
         FileAndLog crashed = storeWithItsLog(3);
         fs::path dir = withDatabase(root, crashed.db);
         crashed.wal[frameAt(1) + 3] ^= 0x04;  // the page number
         writeFile(dir / "vexmo.db-wal", crashed.wal);
         return dir;
     },
     Outcome::SetAside, "frame 2 of its log is damaged"},
    {"a log without its database",
     [](const fs::path& root) {
         fs::path dir = root / "data";
         fs::create_directories(dir);
         writeFile(dir / "vexmo.db-wal", storeWithItsLog(2).wal);
         return dir;
     },
     Outcome::SetAside, "a log without its database"},
    {"damaged database with its write-ahead log beside it",
     [](const fs::path& root) {
         // Copied while the store is open, so the latest write is still only in the log.
         TempDir scratch;
         writeFile(scratch.path() / "vexmo.db", savedDatabaseBytes());
         auto store = vx::openDeviceStore(scratch.path().string());
         store->setInt("zz_latest", 1);
         if (!store->flush(std::chrono::seconds(5))) ADD_FAILURE() << "the write is not on disk";
         std::string db = readFile(scratch.path() / "vexmo.db");
         std::string wal = readFile(scratch.path() / "vexmo.db-wal");
         if (wal.empty()) ADD_FAILURE() << "expected a write-ahead log";
         // Every page but the first: the log holds only a few of them.
         fs::path dir = withDatabase(root, withByteRange(db, 4096, randomBytes(db.size() - 4096, 13)));
         writeFile(dir / "vexmo.db-wal", wal);
         return dir;
     },
     Outcome::SetAside, "damaged"},
    // The lock on the directory is never taken through a symbolic link (which would make a
    // file where it points) nor on anything but a file.
    {"lock file is a symbolic link to a file not made yet",
     [](const fs::path& root) {
         fs::path dir = withDatabase(root, savedDatabaseBytes());
         fs::create_directories(root / "elsewhere");
         fs::create_symlink(root / "elsewhere" / "made-here", dir / "vexmo.lock");
         return dir;
     },
     Outcome::InMemory, "vexmo.lock\" is a symbolic link, which is not followed"},
    {"lock file is a FIFO",
     [](const fs::path& root) {
         fs::path dir = withDatabase(root, savedDatabaseBytes());
         if (mkfifo((dir / "vexmo.lock").c_str(), 0644) != 0) ADD_FAILURE() << "mkfifo failed";
         return dir;
     },
     Outcome::InMemory, "vexmo.lock\" is not a regular file"},
    {"lock file is a directory",
     [](const fs::path& root) {
         fs::path dir = withDatabase(root, savedDatabaseBytes());
         fs::create_directories(dir / "vexmo.lock");
         return dir;
     },
     Outcome::InMemory, "vexmo.lock\" is not a regular file"},
};

class FaultTest : public testing::TestWithParam<FaultCase> {
protected:
    TempDir root_;
};

TEST_P(FaultTest, GameRunsOnWithDefaultsAndNothingSavedIsLost) {
    const FaultCase& c = GetParam();
    fs::path dir = c.prepare(root_.path());
    if (c.needsPermissions && ::access(dir.c_str(), W_OK) == 0 &&
        (c.outcome != Outcome::InMemory || ::access((dir / "vexmo.db").c_str(), W_OK) == 0))
        GTEST_SKIP() << "this user may write despite the permissions (root)";
    auto before = snapshot(root_.path());
    {
        LogCapture log;
        auto store = vx::openDeviceStore(dir.string());
        EXPECT_EQ(store->getInt("CURRENT_GAME", 0), 0);
        EXPECT_EQ(store->getString("record_1", ""), "");
        EXPECT_TRUE(store->getBool("GAME_IS_SOUND", true));
        store->setInt("CURRENT_GAME", 2);
        store->setString("CS_DATA", "after the fault");
        EXPECT_EQ(store->getInt("CURRENT_GAME", 0), 2);
        EXPECT_EQ(store->getString("CS_DATA", ""), "after the fault");
        ASSERT_EQ(log.lines().size(), 1u) << log.all();
        EXPECT_NE(log.lines()[0].find("store:"), std::string::npos) << log.lines()[0];
        EXPECT_NE(log.lines()[0].find(c.logged), std::string::npos) << log.lines()[0];
    }

    if (c.outcome == Outcome::InMemory) {
        EXPECT_EQ(snapshot(root_.path()), before) << "files in the directory were changed";
        return;
    }
    // The damaged file and the files beside it are kept byte for byte under the new name.
    auto after = snapshot(root_.path());
    for (auto& [name, bytes] : before) {
        std::string suffix = name.substr(std::string("data/vexmo.db").size());
        std::string kept = "data/vexmo.db.damaged-1" + suffix;
        ASSERT_TRUE(after.count(kept)) << kept << " missing";
        EXPECT_TRUE(after[kept] == bytes) << kept << " differs from the damaged " << name;
        after.erase(kept);
    }
    after.erase("data/vexmo.db");
    after.erase("data/vexmo.lock");
    after.erase("data/vexmo.db.damaged-1-shm");  // the log's index, made by the check that read the log
    for (auto& [name, bytes] : after) ADD_FAILURE() << "unexpected file " << name;
    // The fresh database is sound and keeps what was written after the fault.
    EXPECT_EQ(quickCheck(dir / "vexmo.db"), "ok");
    LogCapture log;
    auto reopened = vx::openDeviceStore(dir.string());
    EXPECT_EQ(reopened->getInt("CURRENT_GAME", 0), 2);
    EXPECT_EQ(reopened->getString("CS_DATA", ""), "after the fault");
    EXPECT_TRUE(log.lines().empty()) << log.all();
}

INSTANTIATE_TEST_SUITE_P(Faults, FaultTest, testing::ValuesIn(kFaultCases),
                         [](const testing::TestParamInfo<FaultCase>& info) {
                             std::string n;
                             for (char ch : std::string(info.param.name)) n += std::isalnum(ch) ? ch : '_';
                             return n;
                         });

// A lock file left by another user, which this one may not write: the directory is still
// locked and owned (a child process that is not root, when the test runs as root).
TEST(DeviceStore, ALockFileThatCannotBeWrittenStillLocksTheDirectory) {
    TempDir dir;
    writeFile(dir.path() / "vexmo.lock", "");
    fs::permissions(dir.path() / "vexmo.lock", fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
    constexpr uid_t kNobody = 65534;
    if (geteuid() == 0) {
        ASSERT_EQ(chown(dir.path().c_str(), kNobody, kNobody), 0);
    }
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        if (geteuid() == 0 && (setgid(kNobody) != 0 || setuid(kNobody) != 0)) _exit(3);
        if (::access((dir.path() / "vexmo.lock").c_str(), W_OK) == 0) _exit(4);
        bool said = false;
        int sink = vx::addLogSink([&](const std::string& tag, const std::string&) { said = said || tag == "engine"; });
        auto store = vx::openDeviceStore(dir.path().string());
        store->setInt("CURRENT_GAME", 3);
        const bool onDisk = store->flush(std::chrono::seconds(5));
        vx::removeLogSink(sink);
        _exit(said ? 1 : onDisk ? 0 : 2);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "1: a line was said (the store played in memory), 2: not on disk, "
                                         "3: cannot become another user, 4: the lock file can be written";
    EXPECT_EQ(vx::openDeviceStore(dir.path().string())->getInt("CURRENT_GAME", 0), 3);
}

// What a closed store could not write is kept beside it in a file of this form; every value
// reads back as it was written, whatever bytes its key and text hold.
TEST(DeviceStore, KeptUnsavedValuesReadBackAsTheyWere) {
    const vx::store::Values values = {
        {"CURRENT_GAME", 4},
        {"INT_MIN", std::numeric_limits<int>::min()},
        {"GAME_IS_SOUND", false},
        {"LCD_AFTERGLOW", true},
        {"high_score", 1e300},
        {"tiny", -4.9e-324},
        {"third", 1.0 / 3},
        {"infinite", std::numeric_limits<double>::infinity()},
        {"CAR_DATA", std::string(R"({"CAR_SCORE":0.0,"CAR_LEVEL":2,"CAR_H_SCORE":1500.0})")},
        {"empty text", std::string()},
        {"a key with spaces, % and\nlines", std::string("text with\r\n breaks, 100% %41 and \x01\x7f\xff bytes")},
        {"", std::string("the empty key")},
        {"ümlaut", std::string("日本語")},
        {"nul", std::string("a\0b", 3)},
    };
    std::string why;
    auto back = vx::store::decodeUnsaved(vx::store::encodeUnsaved(values), &why);
    ASSERT_TRUE(back) << why;
    EXPECT_EQ(*back, values);
}

// A kept file that cannot be read (damaged, cut short, of another form) is set aside under its
// own name with one line; the store opens with what the database holds.
TEST(DeviceStore, AKeptFileThatCannotBeReadIsSetAsideAndTheStoreOpens) {
    const std::string whole = vx::store::encodeUnsaved({{"CURRENT_GAME", 4}, {"GAME_IS_SOUND", false}});
    const struct {
        const char* name;
        std::string text;
    } cases[] = {
        {"cut short before its end line", whole.substr(0, whole.find("end"))},
        {"cut short inside its end line", whole.substr(0, whole.size() - 1)},
        {"an end line counting another number", whole.substr(0, whole.find("end")) + "end 3\n"},
        {"lines after its end", whole + "int CURRENT_GAME 1\n"},
        {"another form", "CURRENT_GAME=4\n"},
        {"a number that does not read", "vexmo unsaved values 1\nint CURRENT_GAME four\nend 1\n"},
        {"a bad escape", "vexmo unsaved values 1\ntext CAR_DATA %4\nend 1\n"},
        {"random bytes", randomBytes(300, 5)},
        {"empty", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        vx::openDeviceStore(dir.path().string())->setInt("CURRENT_GAME", 1);
        writeFile(dir.path() / "vexmo.db.unsaved", c.text);
        LogCapture log;
        auto store = vx::openDeviceStore(dir.path().string());
        EXPECT_EQ(store->getInt("CURRENT_GAME", 0), 1);
        ASSERT_EQ(log.lines().size(), 1u) << log.all();
        EXPECT_NE(log.lines()[0].find("cannot be read"), std::string::npos) << log.all();
        EXPECT_NE(log.lines()[0].find("kept as \"vexmo.db.unsaved.damaged-1\""), std::string::npos) << log.all();
        EXPECT_FALSE(fs::exists(dir.path() / "vexmo.db.unsaved"));
        EXPECT_TRUE(readFile(dir.path() / "vexmo.db.unsaved.damaged-1") == c.text);
    }
}

TEST(DeviceStore, EachDamagedFileIsKeptUnderItsOwnName) {
    TempDir root;
    fs::path dir = root.path();
    writeFile(dir / "vexmo.db.damaged-1", "earlier damaged file");
    writeFile(dir / "vexmo.db.damaged-2-wal", "log of an earlier damaged file");
    writeFile(dir / "vexmo.db", "first damage");
    vx::openDeviceStore(dir.string())->setInt("CURRENT_GAME", 1);
    writeFile(dir / "vexmo.db", "second damage");
    vx::openDeviceStore(dir.string())->setInt("CURRENT_GAME", 3);

    EXPECT_EQ(readFile(dir / "vexmo.db.damaged-1"), "earlier damaged file");
    EXPECT_EQ(readFile(dir / "vexmo.db.damaged-2-wal"), "log of an earlier damaged file");
    EXPECT_FALSE(fs::exists(dir / "vexmo.db.damaged-2"));
    EXPECT_EQ(readFile(dir / "vexmo.db.damaged-3"), "first damage");
    EXPECT_EQ(readFile(dir / "vexmo.db.damaged-4"), "second damage");
    EXPECT_EQ(vx::openDeviceStore(dir.string())->getInt("CURRENT_GAME", 0), 3);
}

// ---------------------------------------------------------------------------------------------
// A writer killed at random moments (the store's thread in the middle of a commit, or waiting):
// the file always opens and holds the writes of some moment of the run, in the order they were
// made, and no write the store had put on disk is lost.

// Steps the child writes between two waits for the disk.
constexpr int kStepsPerFlush = 3;

// Runs in the forked child until it is killed: writes four keys per step, in order; every
// kStepsPerFlush steps it waits until they are on disk and reports the step through the pipe.
// It goes on from the last complete step, the one whose last key was written.
[[noreturn]] void runWriter(const fs::path& dir, int report) {
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    // Any complaint from the store means the child is not writing to the database at all.
    vx::addLogSink([](const std::string& tag, const std::string&) {
        if (tag == "engine") _exit(3);
    });
    auto store = vx::openDeviceStore(dir.string());
    for (int n = store->getInt("mirror", 0) + 1;; ++n) {
        store->setInt("counter", n);
        store->setString("label", "step " + std::to_string(n));
        store->setDouble("half", n / 2.0);
        store->setInt("mirror", n);
        if (n % kStepsPerFlush != 0) continue;
        if (!store->flush(std::chrono::seconds(5))) _exit(5);
        if (write(report, &n, sizeof n) != static_cast<ssize_t>(sizeof n)) _exit(4);
    }
}

// The last step the child reported, or -1.
int lastReported(int fd) {
    int last = -1, n = 0;
    ssize_t got;
    while ((got = read(fd, &n, sizeof n)) == static_cast<ssize_t>(sizeof n)) last = n;
    return last;
}

// The four keys as step numbers, in the order they are written.
std::vector<int> storedSteps(vx::KeyValueStore& s) {
    std::string label = s.getString("label", "step 0");
    return {s.getInt("counter", 0), std::atoi(label.c_str() + 5),
            static_cast<int>(std::lround(s.getDouble("half", 0) * 2)), s.getInt("mirror", 0)};
}

TEST(DeviceStoreCrash, KilledWriterKeepsItsWritesInOrderAndLosesNoneOnDisk) {
    int iterations = 100;
    if (const char* n = std::getenv("VEXMO_STORE_CRASH_ITERATIONS")) iterations = std::max(1, std::atoi(n));
    unsigned seed = std::random_device{}();
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::mt19937 rng(seed);
    std::uniform_int_distribution<int> killAfterUs(0, 40000);

    TempDir dir;
    auto start = std::chrono::steady_clock::now();
    int previous = 0, previousComplete = 0, reportedSteps = 0, killsMidRun = 0, kills = 0;
    for (int i = 0; i < iterations; ++i) {
        SCOPED_TRACE("iteration " + std::to_string(i));
        int fds[2];
        ASSERT_EQ(pipe(fds), 0);
        pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            close(fds[0]);
            runWriter(dir.path(), fds[1]);
        }
        close(fds[1]);
        std::this_thread::sleep_for(std::chrono::microseconds(killAfterUs(rng)));
        kill(child, SIGKILL);
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL)
            << "the writer stopped by itself, exit status " << (WIFEXITED(status) ? WEXITSTATUS(status) : -1);
        ++kills;
        int reported = lastReported(fds[0]);
        close(fds[0]);
        if (!fs::exists(dir.path() / "vexmo.db")) {
            // Killed before it had made its database: no write can have returned.
            ASSERT_EQ(reported, -1);
            continue;
        }

        ASSERT_EQ(quickCheck(dir.path() / "vexmo.db"), "ok");
        LogCapture log;
        auto store = vx::openDeviceStore(dir.path().string());
        std::vector<int> steps = storedSteps(*store);
        store.reset();
        ASSERT_TRUE(log.lines().empty()) << log.all();

        // The writes reach the disk in order, so the keys hold a prefix of step c: the first
        // ones c, the rest still c - 1; a step that was reported is complete.
        int c = steps[0];
        size_t done = 0;
        while (done < steps.size() && steps[done] == c) ++done;
        for (size_t k = done; k < steps.size(); ++k) EXPECT_EQ(steps[k], c - 1) << "key " << k;
        int complete = done == steps.size() ? c : c - 1;
        EXPECT_GE(c, previous) << "the counter went back";
        if (reported >= 0) {
            EXPECT_GE(complete, reported) << "a write that was on disk was lost";
            EXPECT_LE(c, reported + kStepsPerFlush);
            reportedSteps += reported - previousComplete;
            ++killsMidRun;
        }
        previous = c;
        previousComplete = complete;
        if (HasFailure()) break;
    }
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::printf("[ crash    ] %d kills (%d while writing), %d reported steps of 4 writes, %.2f s\n", kills,
                killsMidRun, reportedSteps, seconds);
    EXPECT_GT(killsMidRun, 0) << "no kill landed while the writer was writing";
    for (auto& e : fs::directory_iterator(dir.path()))
        EXPECT_EQ(e.path().filename().string().find("damaged"), std::string::npos) << e.path();
}


// The car race played in a child that is killed at random moments: a best it had reached a
// second of play before the kill is in its record (a new best is stored within a second).
[[noreturn]] void runCarRace(const fs::path& dir, int report) {
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    testing_support::setUpHeadless();
    vx::setDeviceStore(vx::openDeviceStore(dir.string()));
    vx::seedRand31(3);
    testing_support::runScene(brick::BrickCarGame::createSceneWithLevel(0));
    auto* d = vx::Director::getInstance();
    int lastBest = -1;
    for (;;) {
        // About a second of wall time for the first race's 15 seconds of play.
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        d->stepFrame();
        auto* car = d->getRunningScene()->getChildByName<brick::BrickCarGame>(brick::kGameLayerName);
        const int best[2] = {static_cast<int>(d->getTotalFrames()), car ? static_cast<int>(car->getHScore()) : 0};
        // Every new best, and now and then the frame reached.
        if (best[1] == lastBest && best[0] % 30 != 0) continue;
        lastBest = best[1];
        if (write(report, best, sizeof best) != static_cast<ssize_t>(sizeof best)) _exit(4);
    }
}

TEST(DeviceStoreCrash, KilledGameKeepsTheBestItHadASecondBefore) {
    std::mt19937 rng(std::random_device{}());
    std::uniform_int_distribution<int> killAfterMs(200, 1000);
    int checked = 0;
    for (int i = 0; i < 6; ++i) {
        SCOPED_TRACE("iteration " + std::to_string(i));
        TempDir dir;
        int fds[2];
        ASSERT_EQ(pipe(fds), 0);
        pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            close(fds[0]);
            runCarRace(dir.path(), fds[1]);
        }
        close(fds[1]);
        std::this_thread::sleep_for(std::chrono::milliseconds(killAfterMs(rng)));
        kill(child, SIGKILL);
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        std::vector<std::pair<int, int>> reports;  // frame, best shown
        int msg[2];
        while (read(fds[0], msg, sizeof msg) == static_cast<ssize_t>(sizeof msg)) reports.push_back({msg[0], msg[1]});
        close(fds[0]);
        if (reports.empty()) continue;
        const int lastFrame = reports.back().first;
        int required = 0;
        for (auto [frame, best] : reports)
            if (frame <= lastFrame - 61) required = std::max(required, best);
        brick::GameValues stored;
        vx::setDeviceStore(vx::openDeviceStore(dir.path().string()));
        brick::UserDataController::getInstance()->loadGame(brick::kCarGame, &stored);
        vx::setDeviceStore(vx::makeMemoryStore());
        EXPECT_GE(stored.hScore, required) << "killed at frame " << lastFrame;
        if (required > 0) ++checked;
    }
    EXPECT_GT(checked, 0) << "no kill came after a best";
}

}  // namespace

namespace {

// A damaged file and its log, set aside by a child that is killed after step `killAfter` of
// setting them aside (-1: never killed). The next start finds both kept together under one
// name, byte for byte, and starts a fresh database that saves.
struct KillPoint {
    const char* name;
    int killAfter;
    bool halfDone = true;  // files left with two names, for the next start to finish
};

class SetAsideKillTest : public testing::TestWithParam<KillPoint> {};

TEST_P(SetAsideKillTest, TheDamagedFileKeepsItsLog) {
    FileAndLog crashed = storeWithItsLog(3);
    const std::string damaged = withByteRange(crashed.db, 4096, randomBytes(crashed.db.size() - 4096, 13));
    TempDir dir;
    writeFile(dir.path() / "vexmo.db", damaged);
    writeFile(dir.path() / "vexmo.db-wal", crashed.wal);

    const int killAfter = GetParam().killAfter;
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        vx::store::setSetAsideStepHookForTests([killAfter](int step) {
            if (step == killAfter) raise(SIGKILL);
        });
        vx::openDeviceStore(dir.path().string());
        _exit(0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_EQ(WIFSIGNALED(status), killAfter >= 0) << "the kill point is past the last step";

    {
        LogCapture log;
        auto store = vx::openDeviceStore(dir.path().string());
        if (GetParam().halfDone) {
            ASSERT_EQ(log.lines().size(), 1u) << log.all();
            EXPECT_NE(log.lines()[0].find("was being set aside"), std::string::npos) << log.all();
        }
        EXPECT_EQ(store->getInt("latest_0", -1), -1) << "the fresh database replayed the old log";
        store->setInt("CURRENT_GAME", 4);
    }
    EXPECT_TRUE(readFile(dir.path() / "vexmo.db.damaged-1") == damaged);
    EXPECT_TRUE(readFile(dir.path() / "vexmo.db.damaged-1-wal") == crashed.wal);
    EXPECT_FALSE(fs::exists(dir.path() / "vexmo.db.damaged-2"));
    EXPECT_FALSE(fs::exists(dir.path() / "vexmo.db.damaged-2-wal"));
    for (auto& e : fs::directory_iterator(dir.path()))
        EXPECT_EQ(fs::hard_link_count(e.path()), 1u) << e.path() << " still has two names";
    LogCapture log;
    EXPECT_EQ(vx::openDeviceStore(dir.path().string())->getInt("CURRENT_GAME", 0), 4);
    EXPECT_TRUE(log.lines().empty()) << log.all();
}

// The steps (the check that found the damage left the log's index beside it): the log, its
// index and the file get their new names, in that order, then lose their old ones.
INSTANTIATE_TEST_SUITE_P(DeviceStoreCrash, SetAsideKillTest,
                         testing::Values(KillPoint{"not_killed", -1, false}, KillPoint{"after_the_log_got_its_new_name", 0},
                                         KillPoint{"after_the_index_got_its_new_name", 1},
                                         KillPoint{"after_the_file_got_its_new_name", 2},
                                         KillPoint{"after_the_log_lost_its_old_name", 3},
                                         KillPoint{"after_the_index_lost_its_old_name", 4},
                                         KillPoint{"after_the_file_lost_its_old_name", 5, false}),
                         [](const testing::TestParamInfo<KillPoint>& info) { return std::string(info.param.name); });

}  // namespace

// ---------------------------------------------------------------------------------------------
// Another program holding the database's write lock (a backup, a second connection): the game
// goes on, its saves wait in memory and reach the disk once the lock is let go.
namespace {

// The write lock taken the way another program takes it: a second connection in a transaction.
class HeldLock {
public:
    explicit HeldLock(const fs::path& file) {
        sqlite3_open(file.c_str(), &db_);
        sqlite3_busy_timeout(db_, 30000);  // while the store's thread puts a write on disk
        hold();
    }
    ~HeldLock() { sqlite3_close(db_); }
    HeldLock(const HeldLock&) = delete;
    HeldLock& operator=(const HeldLock&) = delete;
    void hold() { EXPECT_EQ(sqlite3_exec(db_, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr), SQLITE_OK) << sqlite3_errmsg(db_); }
    void letGo() { EXPECT_EQ(sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr), SQLITE_OK) << sqlite3_errmsg(db_); }

private:
    sqlite3* db_ = nullptr;
};

// An int of the table as another program reads it (the committed value), or -1.
int onDisk(const fs::path& file, const std::string& key) {
    sqlite3* db = nullptr;
    sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READONLY, nullptr);
    sqlite3_busy_timeout(db, 5000);
    sqlite3_stmt* s = nullptr;
    int value = -1;
    if (sqlite3_prepare_v2(db, "SELECT value FROM kv WHERE key = ?1", -1, &s, nullptr) == SQLITE_OK &&
        sqlite3_bind_text(s, 1, key.c_str(), -1, SQLITE_TRANSIENT) == SQLITE_OK && sqlite3_step(s) == SQLITE_ROW)
        value = sqlite3_column_int(s, 0);
    sqlite3_finalize(s);
    sqlite3_close(db);
    return value;
}

// The engine's lines from any thread, with the thread that logged each.
class ThreadedLog {
public:
    ThreadedLog() {
        id_ = vx::addLogSink([this](const std::string& tag, const std::string& line) {
            if (tag != "engine") return;
            std::lock_guard<std::mutex> lock(mutex_);
            lines_.push_back({std::this_thread::get_id(), line});
        });
    }
    ~ThreadedLog() { vx::removeLogSink(id_); }
    ThreadedLog(const ThreadedLog&) = delete;
    ThreadedLog& operator=(const ThreadedLog&) = delete;
    std::vector<std::string> with(const std::string& words) const {
        std::lock_guard<std::mutex> lock(mutex_);
        std::vector<std::string> out;
        for (auto& [thread, line] : lines_)
            if (line.find(words) != std::string::npos) out.push_back(line);
        return out;
    }
    bool anyFrom(std::thread::id thread) const {
        std::lock_guard<std::mutex> lock(mutex_);
        return std::any_of(lines_.begin(), lines_.end(), [&](auto& l) { return l.first == thread; });
    }
    std::string all() const {
        std::lock_guard<std::mutex> lock(mutex_);
        std::string s;
        for (auto& l : lines_) s += l.second + "\n";
        return s;
    }

private:
    int id_;
    mutable std::mutex mutex_;
    std::vector<std::pair<std::thread::id, std::string>> lines_;
};

// Reads two keys of the file in one read transaction, over and over, until stopped: every pair
// it saw must be a moment of the run (b written right after a: a == b or a == b + 1), and none
// earlier than one seen before.
class DiskWatcher {
public:
    explicit DiskWatcher(const fs::path& file) : thread_([this, file] { watch(file); }) {}
    ~DiskWatcher() { stop(); }
    DiskWatcher(const DiskWatcher&) = delete;
    DiskWatcher& operator=(const DiskWatcher&) = delete;
    void stop() {
        stop_ = true;
        if (thread_.joinable()) thread_.join();
    }
    const std::string& fault() const { return fault_; }
    int reads() const { return reads_; }

private:
    void watch(const fs::path& file) {
        sqlite3* db = nullptr;
        sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READONLY, nullptr);
        sqlite3_busy_timeout(db, 5000);
        sqlite3_stmt* s = nullptr;
        sqlite3_prepare_v2(db, "SELECT (SELECT value FROM kv WHERE key = 'a'), (SELECT value FROM kv WHERE key = 'b')",
                           -1, &s, nullptr);
        int lastA = 0;
        while (!stop_ && fault_.empty()) {
            if (sqlite3_step(s) == SQLITE_ROW) {
                const int a = sqlite3_column_int(s, 0), b = sqlite3_column_int(s, 1);
                ++reads_;
                if ((a != b && a != b + 1) || a < lastA)
                    fault_ = "a " + std::to_string(a) + ", b " + std::to_string(b) + " after a " + std::to_string(lastA);
                lastA = a;
            }
            sqlite3_reset(s);
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
        sqlite3_finalize(s);
        sqlite3_close(db);
    }

    std::atomic<bool> stop_{false};
    std::string fault_;
    int reads_ = 0;
    std::thread thread_;
};

TEST(DeviceStoreHeldLock, SavesGoOnInOrderWhileAnotherProgramHoldsTheLock) {
    // Longer than a failed try and the wait after it (a second and a quarter), with room for a
    // loaded machine: a failure falls between the first two lines.
    constexpr auto kReportEvery = std::chrono::milliseconds(3000);
    vx::store::setFailureReportIntervalForTests(kReportEvery);
    TempDir dir;
    const fs::path file = dir.path() / "vexmo.db";
    ThreadedLog log;
    auto store = vx::openDeviceStore(dir.path().string());
    store->setInt("a", 0);
    store->setInt("b", 0);
    ASSERT_TRUE(store->flush(std::chrono::seconds(30)));
    DiskWatcher watcher(file);
    int n = 0;
    auto step = [&] {
        ++n;
        store->setInt("a", n);
        store->setInt("b", n);
        EXPECT_EQ(store->getInt("a", -1), n) << "a read sees the write just made";
        EXPECT_EQ(store->getInt("b", -1), n);
    };
    while (n < 300) step();

    HeldLock other(file);
    const int beforeTheLock = n;
    // Saves go on while the lock is held, until two failures have been reported; none of them
    // waits on the disk (a save that did would report its failure on this thread).
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (log.with("failed").size() < 2 && std::chrono::steady_clock::now() < giveUp) {
        step();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ASSERT_EQ(log.with("failed").size(), 2u) << log.all();
    EXPECT_TRUE(store->savingFails());
    EXPECT_FALSE(store->flush(std::chrono::milliseconds(0)));
    EXPECT_LE(onDisk(file, "a"), beforeTheLock) << "written through a held lock";
    EXPECT_FALSE(log.anyFrom(std::this_thread::get_id())) << "a save waited on the disk:\n" << log.all();
    const auto failures = log.with("failed");
    EXPECT_NE(failures[0].find("(database is locked)"), std::string::npos) << failures[0];
    EXPECT_NE(failures[0].find("will be tried again"), std::string::npos) << failures[0];
    // Rate-limited: the second line folds in the failures since the first.
    EXPECT_NE(failures[1].find(" times ("), std::string::npos) << failures[1];

    other.letGo();
    for (int i = 0; i < 50; ++i) step();
    ASSERT_TRUE(store->flush(std::chrono::seconds(30)));
    EXPECT_FALSE(store->savingFails());
    EXPECT_EQ(log.with("works again").size(), 1u) << log.all();
    EXPECT_EQ(onDisk(file, "a"), n);
    EXPECT_EQ(onDisk(file, "b"), n);
    watcher.stop();
    EXPECT_EQ(watcher.fault(), "") << "the file held a state the run never had";
    EXPECT_GT(watcher.reads(), 0);
    store.reset();
    EXPECT_EQ(onDisk(file, "a"), n);
    vx::store::setFailureReportIntervalForTests(std::chrono::seconds(10));
}

// A fault of the file that lasts (here its table dropped by another program while the game
// runs): the writes to it stop, the game keeps its values in memory and says so, and the next
// start sets the file aside.
TEST(DeviceStoreHeldLock, ALastingFaultStopsTheWritesAndTheNextStartSetsTheFileAside) {
    TempDir dir;
    const fs::path file = dir.path() / "vexmo.db";
    {
        ThreadedLog log;
        auto store = vx::openDeviceStore(dir.path().string());
        store->setInt("CURRENT_GAME", 1);
        ASSERT_TRUE(store->flush(std::chrono::seconds(5)));
        runSql(file, "DROP TABLE kv");
        store->setInt("CURRENT_GAME", 2);
        EXPECT_FALSE(store->flush(std::chrono::seconds(5)));
        EXPECT_TRUE(store->savingFails());
        store->setInt("CURRENT_GAME", 3);
        EXPECT_EQ(store->getInt("CURRENT_GAME", 0), 3);
        store.reset();
        auto lines = log.with("store:");
        ASSERT_EQ(lines.size(), 1u) << log.all();
        EXPECT_NE(lines[0].find("no such table"), std::string::npos) << lines[0];
        EXPECT_NE(lines[0].find("the file is not written again"), std::string::npos) << lines[0];
    }
    LogCapture log;
    auto store = vx::openDeviceStore(dir.path().string());
    ASSERT_EQ(log.lines().size(), 1u) << log.all();
    EXPECT_NE(log.lines()[0].find("kept as \"vexmo.db.damaged-1\""), std::string::npos) << log.all();
    store->setInt("CURRENT_GAME", 4);
    store.reset();
    EXPECT_EQ(onDisk(file, "CURRENT_GAME"), 4);
}

// Closing the store writes what is waiting: once the lock is let go within kFlushOnClose, or
// else into a file beside the database, whole, which the next start reads back before anything
// else and puts on disk (and says so); the file opens either way.
TEST(DeviceStoreHeldLock, ClosingWaitsABoundedTimeAndKeepsWhatItCouldNotWrite) {
    for (bool letGoInTime : {true, false}) {
        SCOPED_TRACE(letGoInTime ? "let go while closing" : "held past the close");
        TempDir dir;
        const fs::path file = dir.path() / "vexmo.db", kept = dir.path() / "vexmo.db.unsaved";
        auto store = vx::openDeviceStore(dir.path().string());
        store->setInt("CURRENT_GAME", 1);
        ASSERT_TRUE(store->flush(std::chrono::seconds(5)));
        HeldLock other(file);
        store->setInt("CURRENT_GAME", 4);
        store->setBool("GAME_IS_SOUND", false);
        store->setString("CAR_DATA", "{\"CAR_H_SCORE\": 5000}\nand a second line, 100% of it");
        std::thread letGo;
        if (letGoInTime)
            letGo = std::thread([&] {
                std::this_thread::sleep_for(std::chrono::milliseconds(300));
                other.letGo();
            });
        {
            ThreadedLog log;
            store.reset();
            if (letGo.joinable()) letGo.join();
            if (letGoInTime) {
                EXPECT_TRUE(log.with("could not be put on disk").empty()) << log.all();
                EXPECT_FALSE(fs::exists(kept));
            } else {
                auto lines = log.with("could not be put on disk");
                ASSERT_EQ(lines.size(), 1u) << log.all();
                EXPECT_NE(lines[0].find("3 writes could not be put on disk"), std::string::npos) << lines[0];
                EXPECT_NE(lines[0].find("they are kept in \"vexmo.db.unsaved\""), std::string::npos) << lines[0];
                EXPECT_TRUE(fs::exists(kept));
                other.letGo();
            }
        }
        EXPECT_EQ(onDisk(file, "CURRENT_GAME"), letGoInTime ? 4 : 1);
        LogCapture log;
        auto next = vx::openDeviceStore(dir.path().string());
        EXPECT_EQ(next->getInt("CURRENT_GAME", 0), 4);
        EXPECT_FALSE(next->getBool("GAME_IS_SOUND", true));
        EXPECT_EQ(next->getString("CAR_DATA", ""), "{\"CAR_H_SCORE\": 5000}\nand a second line, 100% of it");
        if (letGoInTime) {
            EXPECT_TRUE(log.lines().empty()) << log.all();
        } else {
            ASSERT_EQ(log.lines().size(), 1u) << log.all();
            EXPECT_NE(log.lines()[0].find("3 values that could not be put on disk when the program last ended are back"),
                      std::string::npos) << log.all();
        }
        ASSERT_TRUE(next->flush(std::chrono::seconds(5)));
        EXPECT_EQ(onDisk(file, "CURRENT_GAME"), 4);
        EXPECT_FALSE(fs::exists(kept)) << "the kept writes are on disk: the file goes";
    }
}

}  // namespace
