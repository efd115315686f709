// The device store on disk: one SQLite file, one row per key with the value's type beside it.
// Each write is its own transaction, committed with a full sync of the write-ahead log, so a
// write that returned survives a crash or a kill and the file never ends up half written.
#include <fcntl.h>
#include <sqlite3.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <functional>
#include <string>
#include <vector>

#include "engine/log.h"
#include "engine/store/key_value_store.h"
#include "engine/store/typed_store.h"

namespace vx {
namespace store {
namespace {

namespace fs = std::filesystem;

constexpr const char* kFileName = "vexmo.db";
// Held (locked) by the one running copy of the game that owns the directory.
constexpr const char* kLockName = "vexmo.lock";
// Written into every store's header ("Vxmo"), and the layout of its table.
constexpr int kApplicationId = 0x56786d6f;
constexpr int kLayoutVersion = 1;
// Another program (a backup, a copy of the file being read) may hold SQLite's lock for a moment;
// wait that long before giving up on a call.
constexpr int kBusyTimeoutMs = 1000;

constexpr const char* kSchema =
    "CREATE TABLE IF NOT EXISTS kv ("
    " key TEXT PRIMARY KEY NOT NULL,"
    " type TEXT NOT NULL,"  // "bool", "int", "double" or "text"
    " value"
    ") WITHOUT ROWID";
constexpr const char* kSelect = "SELECT type, value FROM kv WHERE key = ?1";
constexpr const char* kUpsert =
    "INSERT INTO kv (key, type, value) VALUES (?1, ?2, ?3)"
    " ON CONFLICT (key) DO UPDATE SET type = excluded.type, value = excluded.value";

struct CloseDb {
    void operator()(sqlite3* db) const { sqlite3_close_v2(db); }
};
using Db = std::unique_ptr<sqlite3, CloseDb>;

struct FinalizeStatement {
    void operator()(sqlite3_stmt* s) const { sqlite3_finalize(s); }
};
using Statement = std::unique_ptr<sqlite3_stmt, FinalizeStatement>;

// Puts a cached statement back in its initial state when a call is done with it, so that no
// read transaction stays open between calls.
class StatementUse {
public:
    explicit StatementUse(sqlite3_stmt* s) : s_(s) {}
    ~StatementUse() {
        sqlite3_reset(s_);
        sqlite3_clear_bindings(s_);
    }
    StatementUse(const StatementUse&) = delete;
    StatementUse& operator=(const StatementUse&) = delete;
    sqlite3_stmt* get() const { return s_; }

private:
    sqlite3_stmt* s_;
};

bool exists(const std::string& path) {
    std::error_code ec;
    return fs::exists(fs::symlink_status(path, ec));
}

// A fault that may be gone at the next start: another program holds a lock, the disk is full,
// the system is short of memory or files. The file is left as it is. Any other fault lies in
// the file itself and lasts.
bool isPassing(int rc) {
    switch (rc & 0xff) {
    case SQLITE_BUSY: case SQLITE_LOCKED: case SQLITE_NOMEM: case SQLITE_IOERR: case SQLITE_FULL:
    case SQLITE_CANTOPEN: case SQLITE_PERM: case SQLITE_INTERRUPT: case SQLITE_PROTOCOL: return true;
    default: return false;
    }
}

uint32_t bigEndian32(const unsigned char* b) {
    return uint32_t(b[0]) << 24 | uint32_t(b[1]) << 16 | uint32_t(b[2]) << 8 | b[3];
}

std::optional<std::string> readBytes(const std::string& path, size_t limit) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    std::string bytes(limit, '\0');
    in.read(bytes.data(), static_cast<std::streamsize>(limit));
    bytes.resize(static_cast<size_t>(in.gcount()));
    return bytes;
}

// What is wrong with a database file's 100-byte header, or "" when it is sound (or the file is
// empty: a new database). These are the faults that SQLite meets only later, or answers with
// "read-only" or "cannot open" as if they would pass.
std::string headerProblem(const std::string& path) {
    auto bytes = readBytes(path, 100);
    if (!bytes || bytes->empty()) return "";
    const std::string magic("SQLite format 3\0", 16);
    if (bytes->compare(0, std::min<size_t>(16, bytes->size()), magic, 0, std::min<size_t>(16, bytes->size())) != 0)
        return "not a database";
    if (bytes->size() < 100) return "cut short inside its header";
    auto h = reinterpret_cast<const unsigned char*>(bytes->data());
    uint32_t pageSize = h[16] << 8 | h[17];
    if (pageSize == 1) pageSize = 65536;
    if (pageSize < 512 || (pageSize & (pageSize - 1)) != 0) return "header: page size " + std::to_string(pageSize);
    if (h[18] < 1 || h[18] > 2 || h[19] < 1 || h[19] > 2)
        return "header: file format " + std::to_string(h[18]) + "/" + std::to_string(h[19]);
    if (pageSize - h[20] < 480) return "header: " + std::to_string(h[20]) + " reserved bytes a page";
    if (h[21] != 64 || h[22] != 32 || h[23] != 32) return "header: payload fractions";
    if (bigEndian32(h + 44) > 4) return "header: schema format " + std::to_string(bigEndian32(h + 44));
    if (bigEndian32(h + 56) > 3) return "header: text encoding " + std::to_string(bigEndian32(h + 56));
    return "";
}

// What is wrong with the write-ahead log at walPath, or "" when it is sound or absent. A log is
// read up to its first frame that does not check out; when a frame of the same generation
// follows such a frame, the log is damaged: SQLite would drop everything from there on without a
// word. (A bad frame at the very end is a write cut short by a crash, never a write that
// returned: those were synced whole.)
std::string logProblem(const std::string& walPath) {
    constexpr size_t kHeader = 32, kFrameHeader = 24;
    constexpr size_t kLargestChecked = size_t{64} << 20;
    auto bytes = readBytes(walPath, kLargestChecked);
    if (!bytes || bytes->size() < kHeader) return "";  // none, or a header never written
    auto b = reinterpret_cast<const unsigned char*>(bytes->data());
    const uint32_t magic = bigEndian32(b);
    const uint32_t pageSize = bigEndian32(b + 8);
    const bool bigEndianSums = (magic & 1) != 0;
    auto word = [&](size_t at) {
        uint32_t v = bigEndian32(b + at);
        return bigEndianSums ? v : __builtin_bswap32(v);
    };
    uint32_t s1 = 0, s2 = 0;
    auto sum = [&](size_t from, size_t n) {
        for (size_t at = from; at < from + n; at += 8) {
            s1 += word(at) + s2;
            s2 += word(at + 4) + s1;
        }
    };
    bool headerSound = (magic & ~1u) == 0x377f0682 && bigEndian32(b + 4) == 3007000 && pageSize >= 512 &&
                       pageSize <= 65536 && (pageSize & (pageSize - 1)) == 0;
    if (headerSound) {
        sum(0, 24);
        headerSound = s1 == bigEndian32(b + 24) && s2 == bigEndian32(b + 28);
    }
    if (!headerSound) return bytes->size() > kHeader ? "the header of its log is damaged" : "";

    const size_t frameSize = kFrameHeader + pageSize;
    const uint32_t salt1 = bigEndian32(b + 16), salt2 = bigEndian32(b + 20);
    auto sameGeneration = [&](size_t at) { return bigEndian32(b + at + 8) == salt1 && bigEndian32(b + at + 12) == salt2; };
    size_t frame = 0, at = kHeader;
    for (; at + frameSize <= bytes->size() && sameGeneration(at); at += frameSize, ++frame) {
        sum(at, 8);
        sum(at + kFrameHeader, pageSize);
        if (bigEndian32(b + at) == 0 || s1 != bigEndian32(b + at + 16) || s2 != bigEndian32(b + at + 20)) break;
    }
    if (at + frameSize > bytes->size() || !sameGeneration(at)) return "";  // read to its end
    for (size_t later = at + frameSize; later + frameSize <= bytes->size(); later += frameSize)
        if (sameGeneration(later)) return "frame " + std::to_string(frame + 1) + " of its log is damaged";
    return "";
}

const char* typeName(const StoredValue& v) {
    static constexpr const char* names[] = {"bool", "int", "double", "text"};
    return names[v.index()];
}

std::optional<StoredValue> decodeRow(sqlite3_stmt* s) {
    auto type = reinterpret_cast<const char*>(sqlite3_column_text(s, 0));
    if (!type) return std::nullopt;
    int valueType = sqlite3_column_type(s, 1);
    std::string t(type);
    if (t == "bool" && valueType == SQLITE_INTEGER) return StoredValue(sqlite3_column_int64(s, 1) != 0);
    if (t == "int" && valueType == SQLITE_INTEGER) {
        sqlite3_int64 i = sqlite3_column_int64(s, 1);
        if (i > INT_MAX) i = INT_MAX;
        if (i < INT_MIN) i = INT_MIN;
        return StoredValue(static_cast<int>(i));
    }
    // A NaN is stored as NULL and reads as never written.
    if (t == "double" && (valueType == SQLITE_FLOAT || valueType == SQLITE_INTEGER))
        return StoredValue(sqlite3_column_double(s, 1));
    if (t == "text" && valueType == SQLITE_TEXT) {
        auto text = reinterpret_cast<const char*>(sqlite3_column_text(s, 1));
        return StoredValue(std::string(text, static_cast<size_t>(sqlite3_column_bytes(s, 1))));
    }
    return std::nullopt;
}

// The lock on the data directory: held while the file is open, let go when the process ends
// however it ends.
class DirectoryLock {
public:
    explicit DirectoryLock(int fd = -1) : fd_(fd) {}
    ~DirectoryLock() {
        if (fd_ >= 0) ::close(fd_);
    }
    DirectoryLock(DirectoryLock&& o) noexcept : fd_(o.fd_) { o.fd_ = -1; }
    DirectoryLock& operator=(DirectoryLock&& o) noexcept {
        std::swap(fd_, o.fd_);
        return *this;
    }
    bool held() const { return fd_ >= 0; }

private:
    int fd_;
};

class DatabaseStore : public TypedStore {
public:
    DatabaseStore(Db db, Statement select, Statement upsert, std::string path)
        : db_(std::move(db)), select_(std::move(select)), upsert_(std::move(upsert)), path_(std::move(path)) {}
    ~DatabaseStore() override {
        // A clean end: everything into the file, the log emptied.
        sqlite3_wal_checkpoint_v2(db_.get(), nullptr, SQLITE_CHECKPOINT_TRUNCATE, nullptr, nullptr);
    }
    void holdLock(DirectoryLock lock) { lock_ = std::move(lock); }

protected:
    std::optional<StoredValue> load(const std::string& key) override {
        StatementUse use(select_.get());
        int rc = sqlite3_bind_text(use.get(), 1, key.data(), static_cast<int>(key.size()), SQLITE_STATIC);
        if (rc == SQLITE_OK) rc = sqlite3_step(use.get());
        if (rc == SQLITE_ROW) return decodeRow(use.get());
        if (rc != SQLITE_DONE) reportOnce("read", key, "using the default");
        return std::nullopt;
    }

    void save(const std::string& key, const StoredValue& value) override {
        StatementUse use(upsert_.get());
        sqlite3_stmt* s = use.get();
        int rc = sqlite3_bind_text(s, 1, key.data(), static_cast<int>(key.size()), SQLITE_STATIC);
        if (rc == SQLITE_OK) rc = sqlite3_bind_text(s, 2, typeName(value), -1, SQLITE_STATIC);
        if (rc == SQLITE_OK) rc = bindValue(s, value);
        if (rc == SQLITE_OK) rc = sqlite3_step(s);
        if (rc != SQLITE_DONE) reportOnce("write", key, "the value is not saved");
    }

private:
    static int bindValue(sqlite3_stmt* s, const StoredValue& value) {
        if (auto* b = std::get_if<bool>(&value)) return sqlite3_bind_int(s, 3, *b ? 1 : 0);
        if (auto* i = std::get_if<int>(&value)) return sqlite3_bind_int(s, 3, *i);
        if (auto* x = std::get_if<double>(&value)) return sqlite3_bind_double(s, 3, *x);
        const auto& text = std::get<std::string>(value);
        return sqlite3_bind_text(s, 3, text.data(), static_cast<int>(text.size()), SQLITE_STATIC);
    }

    // A failing disk would fail every call; one line tells the player enough.
    void reportOnce(const char* what, const std::string& key, const char* consequence) {
        if (reported_) return;
        reported_ = true;
        logTag("engine", "store: %s of \"%s\" in \"%s\" failed (%s); %s", what, key.c_str(), path_.c_str(),
               sqlite3_errmsg(db_.get()), consequence);
    }

    Db db_;  // first member: closed after the statements are finalized
    Statement select_;
    Statement upsert_;
    std::string path_;
    bool reported_ = false;
    DirectoryLock lock_;  // last member: let go once the file is closed
};

enum class Fault { None, Damaged, Unusable };

struct OpenResult {
    std::unique_ptr<DatabaseStore> store;
    Fault fault = Fault::None;
    std::string reason;
};

OpenResult failure(sqlite3* db, int rc) {
    OpenResult r;
    r.fault = isPassing(rc) ? Fault::Unusable : Fault::Damaged;
    r.reason = db ? sqlite3_errmsg(db) : sqlite3_errstr(rc);
    return r;
}

OpenResult damaged(std::string reason) { return OpenResult{nullptr, Fault::Damaged, std::move(reason)}; }

// The check's report runs over many lines under a heading; the first problem says enough.
std::string firstProblem(const std::string& report) {
    size_t start = 0;
    while (start < report.size()) {
        size_t end = report.find('\n', start);
        if (end == std::string::npos) end = report.size();
        std::string line = report.substr(start, end - start);
        if (!line.empty() && line.rfind("***", 0) != 0) return line;
        start = end + 1;
    }
    return report;
}

// Fault::None when the whole file checks out; otherwise why not.
OpenResult checkIntegrity(sqlite3* db) {
    sqlite3_stmt* raw = nullptr;
    int rc = sqlite3_prepare_v2(db, "PRAGMA quick_check", -1, &raw, nullptr);
    Statement check(raw);
    if (rc != SQLITE_OK) return failure(db, rc);
    std::string first;
    while ((rc = sqlite3_step(check.get())) == SQLITE_ROW) {
        if (first.empty()) first = reinterpret_cast<const char*>(sqlite3_column_text(check.get(), 0));
    }
    if (rc != SQLITE_DONE) return failure(db, rc);
    if (first != "ok") return damaged("integrity check: " + firstProblem(first));
    return {};
}

// The single integer a pragma answers, or an SQLite error code in rc.
int pragmaValue(sqlite3* db, const char* sql, int& rc) {
    sqlite3_stmt* raw = nullptr;
    rc = sqlite3_prepare_v2(db, sql, -1, &raw, nullptr);
    Statement query(raw);
    if (rc != SQLITE_OK) return 0;
    rc = sqlite3_step(query.get());
    if (rc != SQLITE_ROW) return 0;
    rc = SQLITE_OK;
    return sqlite3_column_int(query.get(), 0);
}

// The schema as "type name" lines, or an SQLite error code in rc.
std::vector<std::string> schemaObjects(sqlite3* db, int& rc) {
    std::vector<std::string> objects;
    sqlite3_stmt* raw = nullptr;
    rc = sqlite3_prepare_v2(db, "SELECT type || ' ' || name FROM sqlite_schema ORDER BY name", -1, &raw, nullptr);
    Statement query(raw);
    if (rc != SQLITE_OK) return objects;
    while ((rc = sqlite3_step(query.get())) == SQLITE_ROW)
        objects.emplace_back(reinterpret_cast<const char*>(sqlite3_column_text(query.get(), 0)));
    if (rc == SQLITE_DONE) rc = SQLITE_OK;
    return objects;
}

std::string tableColumns(sqlite3* db, int& rc) {
    std::string columns;
    sqlite3_stmt* raw = nullptr;
    rc = sqlite3_prepare_v2(db, "SELECT name FROM pragma_table_info('kv') ORDER BY cid", -1, &raw, nullptr);
    Statement query(raw);
    if (rc != SQLITE_OK) return columns;
    while ((rc = sqlite3_step(query.get())) == SQLITE_ROW)
        columns += std::string(columns.empty() ? "" : ",") + reinterpret_cast<const char*>(sqlite3_column_text(query.get(), 0));
    if (rc == SQLITE_DONE) rc = SQLITE_OK;
    return columns;
}

enum class Owner { Ours, Unstamped, Someone };

// Whose file this is: ours (our application id and layout, and our table), ours but unstamped (a
// new, empty database, or one written before the id was: nothing but our table), or another
// program's.
// Another program's file is never written to.
OpenResult identify(sqlite3* db, Owner& owner, std::string& why) {
    int rc = SQLITE_OK;
    const int applicationId = pragmaValue(db, "PRAGMA application_id", rc);
    if (rc != SQLITE_OK) return failure(db, rc);
    const int layout = pragmaValue(db, "PRAGMA user_version", rc);
    if (rc != SQLITE_OK) return failure(db, rc);
    std::vector<std::string> objects = schemaObjects(db, rc);
    if (rc != SQLITE_OK) return failure(db, rc);
    const std::string columns = tableColumns(db, rc);
    if (rc != SQLITE_OK) return failure(db, rc);
    const bool onlyOurTable = objects == std::vector<std::string>{"table kv"} && columns == "key,type,value";

    if (applicationId == kApplicationId && layout == kLayoutVersion && onlyOurTable) owner = Owner::Ours;
    else if ((applicationId == 0 || applicationId == kApplicationId) && layout == 0 && (objects.empty() || onlyOurTable))
        owner = Owner::Unstamped;
    else owner = Owner::Someone;
    if (owner == Owner::Someone) {
        char id[16];
        std::snprintf(id, sizeof id, "%08x", static_cast<unsigned>(applicationId));
        why = "not a store database: application id " + std::string(id) + ", layout " + std::to_string(layout) +
              ", " + std::to_string(objects.size()) + " objects" + (columns.empty() ? "" : ", kv (" + columns + ")");
    }
    return {};
}

int prepareStatements(sqlite3* db, Statement& select, Statement& upsert) {
    sqlite3_stmt* raw = nullptr;
    int rc = sqlite3_prepare_v3(db, kSelect, -1, SQLITE_PREPARE_PERSISTENT, &raw, nullptr);
    select.reset(raw);
    if (rc != SQLITE_OK) return rc;
    raw = nullptr;
    rc = sqlite3_prepare_v3(db, kUpsert, -1, SQLITE_PREPARE_PERSISTENT, &raw, nullptr);
    upsert.reset(raw);
    return rc;
}

bool writable(const std::string& path) { return !exists(path) || ::access(path.c_str(), W_OK) == 0; }

OpenResult tryOpen(const std::string& path) {
    // Checked before SQLite sees the files, so that a damaged file is set aside as it was found.
    if (auto why = headerProblem(path); !why.empty()) return damaged(why);
    if (auto why = logProblem(path + "-wal"); !why.empty()) return damaged(why);
    if (!writable(path)) return OpenResult{nullptr, Fault::Unusable, "the file cannot be written"};

    bool hadLog = exists(path + "-wal");
    sqlite3* raw = nullptr;
    int rc = sqlite3_open_v2(path.c_str(), &raw, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
    Db db(raw);
    if (rc != SQLITE_OK) return failure(db.get(), rc);
    sqlite3_busy_timeout(db.get(), kBusyTimeoutMs);
    // Until the file is known to be sound, closing must not fold a log found beside it back into
    // it: a damaged file is set aside exactly as it was found.
    if (hadLog) sqlite3_db_config(db.get(), SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);
    // The file can be written (checked above), so SQLite opening it read-only is its header's doing.
    if (sqlite3_db_readonly(db.get(), "main") == 1) return damaged("SQLite opens it read-only");

    if (auto check = checkIntegrity(db.get()); check.fault != Fault::None) return check;
    Owner owner = Owner::Someone;
    std::string notOurs;
    if (auto who = identify(db.get(), owner, notOurs); who.fault != Fault::None) return who;
    if (owner == Owner::Someone) return damaged(notOurs);

    for (const char* sql : {"PRAGMA journal_mode=WAL", "PRAGMA synchronous=FULL", kSchema}) {
        rc = sqlite3_exec(db.get(), sql, nullptr, nullptr, nullptr);
        if (rc != SQLITE_OK) return failure(db.get(), rc);
    }
    // One transaction: a kill never leaves the id without the layout.
    const std::string stamp = "BEGIN; PRAGMA application_id=" + std::to_string(kApplicationId) +
                              "; PRAGMA user_version=" + std::to_string(kLayoutVersion) + "; COMMIT";
    if (owner == Owner::Unstamped && (rc = sqlite3_exec(db.get(), stamp.c_str(), nullptr, nullptr, nullptr)) != SQLITE_OK)
        return failure(db.get(), rc);
    if (hadLog) sqlite3_db_config(db.get(), SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 0, nullptr);
    Statement select, upsert;
    if ((rc = prepareStatements(db.get(), select, upsert)) != SQLITE_OK) return failure(db.get(), rc);

    OpenResult r;
    r.store = std::make_unique<DatabaseStore>(std::move(db), std::move(select), std::move(upsert), path);
    return r;
}

std::string errnoText() { return std::strerror(errno); }

bool sameFile(const std::string& a, const std::string& b) {
    struct stat sa {}, sb {};
    return ::lstat(a.c_str(), &sa) == 0 && ::lstat(b.c_str(), &sb) == 0 && sa.st_dev == sb.st_dev &&
           sa.st_ino == sb.st_ino;
}

// The files of a database in the order they are set aside: the log first, so that a database
// is never found without the log that belongs to it, then its index, then the file.
std::vector<std::string> setAsideOrder() { return {"-wal", "-shm", "-journal", ""}; }

bool anyOf(const std::string& base) {
    for (const std::string& side : setAsideOrder())
        if (exists(base + side)) return true;
    return false;
}

// Steps of setting a database aside, for the crash test: a hook that may stop the process.
std::function<void(int)>& setAsideStepHook() {
    static std::function<void(int)> hook;
    return hook;
}

void stepDone(int& step) {
    if (setAsideStepHook()) setAsideStepHook()(step);
    ++step;
}

// Gives every file of the database at `path` its name under `target`: first a second name for
// each (a hard link never replaces an existing name), the log first, then the old names go in
// the same order. Stopped anywhere, each file still has its old name or both, and
// finishInterruptedSetAside completes it. Without hard links the files are renamed in that order.
bool moveAside(const std::string& path, const std::string& target, std::string& why) {
    int step = 0;
    bool linked = true;
    for (const std::string& side : setAsideOrder()) {
        std::string from = path + side, to = target + side;
        if (!exists(from) || sameFile(from, to)) continue;
        if (::link(from.c_str(), to.c_str()) != 0) {
            if (errno == EEXIST) { why = to + " exists"; return false; }
            linked = false;
            if (std::rename(from.c_str(), to.c_str()) != 0) { why = "cannot move " + from + ": " + errnoText(); return false; }
        }
        stepDone(step);
    }
    if (!linked) return true;
    for (const std::string& side : setAsideOrder()) {
        std::string from = path + side;
        if (!exists(from)) continue;
        if (::unlink(from.c_str()) != 0) { why = "cannot remove " + from + ": " + errnoText(); return false; }
        stepDone(step);
    }
    return true;
}

// The first "<path>.damaged-<n>" that names nothing yet, so an earlier damaged file is never
// overwritten.
std::string freeTarget(const std::string& path) {
    for (int n = 1; n < 100000; ++n) {
        std::string target = path + ".damaged-" + std::to_string(n);
        if (!anyOf(target)) return target;
    }
    return "";
}

// Renames the database and the files beside it to the first free "<path>.damaged-<n>". Returns
// the new name, or "" with the reason in `why`.
std::string setAside(const std::string& path, std::string& why) {
    std::string target = freeTarget(path);
    if (target.empty()) { why = "no free name"; return ""; }
    return moveAside(path, target, why) ? target : "";
}

// A set-aside that was stopped half way (the program killed) left files with two names: the
// old one and the one they were being kept under. Completes it; "" when there was none.
std::string finishInterruptedSetAside(const std::string& path, std::string& why) {
    for (int n = 1; n < 100000; ++n) {
        std::string target = path + ".damaged-" + std::to_string(n);
        if (!anyOf(target)) return "";
        for (const std::string& side : setAsideOrder())
            if (exists(path + side) && sameFile(path + side, target + side))
                return moveAside(path, target, why) ? target : "";
    }
    return "";
}

// Empty when the directory exists (created if needed) and can be written; otherwise why not.
std::string prepareDirectory(const std::string& dir) {
    std::error_code ec;
    fs::create_directories(dir, ec);
    if (ec) return ec.message();
    if (!fs::is_directory(dir, ec)) return "not a directory";
    if (::access(dir.c_str(), W_OK | X_OK) != 0) return errnoText();
    return "";
}

// The lock that makes this process the one that owns the directory; not held when another
// process owns it (or the lock cannot be taken: why says so).
DirectoryLock lockDirectory(const std::string& dir, std::string& why) {
    std::string path = (fs::path(dir) / kLockName).string();
    int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0) { why = errnoText(); return DirectoryLock(); }
    DirectoryLock lock(fd);
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        why = errno == EWOULDBLOCK ? "" : errnoText();
        return DirectoryLock();
    }
    return lock;
}

std::string fileName(const std::string& path) { return fs::path(path).filename().string(); }

constexpr const char* kInMemory = "saved games last only until the program ends";

// Sets the damaged database at path aside and starts a fresh one there.
std::unique_ptr<KeyValueStore> startAfresh(const std::string& path, const std::string& suffix, const std::string& reason) {
    const std::string what = path + suffix;
    std::string why;
    std::string aside = setAside(path, why);
    if (aside.empty()) {
        logTag("engine", "store: \"%s\" is damaged (%s) and cannot be set aside (%s); it is left as it is and %s",
               what.c_str(), reason.c_str(), why.c_str(), kInMemory);
        return nullptr;
    }
    auto fresh = tryOpen(path);
    if (!fresh.store) {
        logTag("engine", "store: \"%s\" was damaged (%s) and is kept as \"%s\"; a new database cannot be started (%s); %s",
               what.c_str(), reason.c_str(), fileName(aside + suffix).c_str(), fresh.reason.c_str(), kInMemory);
        return nullptr;
    }
    logTag("engine", "store: \"%s\" was damaged (%s); it is kept as \"%s\" and a new database is started",
           what.c_str(), reason.c_str(), fileName(aside + suffix).c_str());
    return std::move(fresh.store);
}

std::unique_ptr<DatabaseStore> openDatabase(const std::string& path) {
    std::string why;
    std::string finished = finishInterruptedSetAside(path, why);
    if (!why.empty()) {
        logTag("engine", "store: \"%s\" cannot be set aside (%s); it is left as it is and %s", path.c_str(),
               why.c_str(), kInMemory);
        return nullptr;
    }
    if (!finished.empty())
        logTag("engine", "store: \"%s\" was being set aside when the program stopped; it is kept as \"%s\"",
               path.c_str(), fileName(finished).c_str());

    std::unique_ptr<KeyValueStore> store;
    if (!exists(path) && exists(path + "-wal")) {
        // A log without its database: a new database would replay it.
        store = startAfresh(path, "-wal", "a log without its database");
    } else {
        auto opened = tryOpen(path);
        if (opened.store) return std::move(opened.store);
        if (opened.fault == Fault::Unusable) {
            logTag("engine", "store: cannot open \"%s\" (%s); it is left as it is and %s", path.c_str(),
                   opened.reason.c_str(), kInMemory);
            return nullptr;
        }
        store = startAfresh(path, "", opened.reason);
    }
    return std::unique_ptr<DatabaseStore>(static_cast<DatabaseStore*>(store.release()));
}

}  // namespace
}  // namespace store

std::unique_ptr<KeyValueStore> openDeviceStore(const std::string& dataDir) {
    using namespace store;
    std::string dir = dataDir.empty() ? defaultDataDir() : dataDir;
    if (dir.empty()) {
        logTag("engine", "store: no data directory (neither XDG_DATA_HOME nor HOME is set); %s", kInMemory);
        return makeMemoryStore();
    }
    if (auto why = prepareDirectory(dir); !why.empty()) {
        logTag("engine", "store: cannot write to the data directory \"%s\" (%s); %s", dir.c_str(), why.c_str(),
               kInMemory);
        return makeMemoryStore();
    }
    std::string why;
    DirectoryLock lock = lockDirectory(dir, why);
    if (!lock.held()) {
        if (why.empty())
            logTag("engine", "store: the data directory \"%s\" is in use by another running copy of the game; %s",
                   dir.c_str(), kInMemory);
        else
            logTag("engine", "store: cannot lock the data directory \"%s\" (%s); %s", dir.c_str(), why.c_str(),
                   kInMemory);
        return makeMemoryStore();
    }
    auto db = openDatabase((fs::path(dir) / kFileName).string());
    if (!db) return makeMemoryStore();
    db->holdLock(std::move(lock));
    return db;
}

namespace store {
void setSetAsideStepHookForTests(std::function<void(int step)> hook) { setAsideStepHook() = std::move(hook); }
}  // namespace store

}  // namespace vx
