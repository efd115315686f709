// The device store on disk: one SQLite file, one row per key with the value's type beside it.
// Each write is its own transaction, committed with a full sync of the write-ahead log, so a
// write that returned survives a crash or a kill and the file never ends up half written.
#include <sqlite3.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>

#include "engine/log.h"
#include "engine/store/key_value_store.h"
#include "engine/store/typed_store.h"

namespace vx {
namespace store {
namespace {

namespace fs = std::filesystem;

constexpr const char* kFileName = "vexmo.db";
// A second program on the same directory (the runner beside the game) may hold the write lock
// for a moment; wait that long before giving up on a call.
constexpr int kBusyTimeoutMs = 1000;
// Files SQLite keeps beside the database while it is in use.
constexpr const char* kSideFiles[] = {"-wal", "-shm", "-journal"};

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

bool isDamage(int rc) {
    int primary = rc & 0xff;
    return primary == SQLITE_CORRUPT || primary == SQLITE_NOTADB;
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

class DatabaseStore : public TypedStore {
public:
    DatabaseStore(Db db, Statement select, Statement upsert, std::string path)
        : db_(std::move(db)), select_(std::move(select)), upsert_(std::move(upsert)), path_(std::move(path)) {}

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
};

enum class Fault { None, Damaged, Unusable };

struct OpenResult {
    std::unique_ptr<DatabaseStore> store;
    Fault fault = Fault::None;
    std::string reason;
};

OpenResult failure(sqlite3* db, int rc, Fault otherwise = Fault::Unusable) {
    OpenResult r;
    r.fault = isDamage(rc) ? Fault::Damaged : otherwise;
    r.reason = db ? sqlite3_errmsg(db) : sqlite3_errstr(rc);
    return r;
}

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
    if (first != "ok") return OpenResult{nullptr, Fault::Damaged, "integrity check: " + firstProblem(first)};
    return {};
}

bool hasTable(sqlite3* db, const char* name) {
    sqlite3_stmt* raw = nullptr;
    sqlite3_prepare_v2(db, "SELECT 1 FROM sqlite_schema WHERE type = 'table' AND name = ?1", -1, &raw, nullptr);
    Statement query(raw);
    if (!query) return false;
    sqlite3_bind_text(query.get(), 1, name, -1, SQLITE_STATIC);
    return sqlite3_step(query.get()) == SQLITE_ROW;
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

// The statements do not fit the file's table: a database, but not one of ours. It is set aside
// like a damaged one, and a fresh database is started.
OpenResult notOurs(sqlite3* db, int rc) {
    auto r = failure(db, rc);
    if ((rc & 0xff) == SQLITE_ERROR) {
        r.fault = Fault::Damaged;
        r.reason = "not a store database: " + r.reason;
    }
    return r;
}

OpenResult tryOpen(const std::string& path) {
    bool hadLog = exists(path + "-wal");
    sqlite3* raw = nullptr;
    int rc = sqlite3_open_v2(path.c_str(), &raw, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
    Db db(raw);
    if (rc != SQLITE_OK) return failure(db.get(), rc);
    sqlite3_busy_timeout(db.get(), kBusyTimeoutMs);
    // Until the file is known to be sound, closing must not fold a log found beside it back into
    // it: a damaged file is set aside exactly as it was found.
    if (hadLog) sqlite3_db_config(db.get(), SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);
    if (sqlite3_db_readonly(db.get(), "main") == 1)
        return OpenResult{nullptr, Fault::Unusable, "the file cannot be written"};

    // Checked before anything is written, so that a damaged file is set aside as it was found.
    if (auto check = checkIntegrity(db.get()); check.fault != Fault::None) return check;
    Statement select, upsert;
    if (hasTable(db.get(), "kv") && (rc = prepareStatements(db.get(), select, upsert)) != SQLITE_OK)
        return notOurs(db.get(), rc);

    for (const char* sql : {"PRAGMA journal_mode=WAL", "PRAGMA synchronous=FULL", kSchema}) {
        rc = sqlite3_exec(db.get(), sql, nullptr, nullptr, nullptr);
        if (rc != SQLITE_OK) return failure(db.get(), rc);
    }
    if (hadLog) sqlite3_db_config(db.get(), SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 0, nullptr);
    if (!select && (rc = prepareStatements(db.get(), select, upsert)) != SQLITE_OK) return notOurs(db.get(), rc);

    OpenResult r;
    r.store = std::make_unique<DatabaseStore>(std::move(db), std::move(select), std::move(upsert), path);
    return r;
}

std::string errnoText() { return std::strerror(errno); }

// Renames the database and the files beside it to "<path>.damaged-<n>" with the first n that names
// nothing yet, so an earlier damaged file is never overwritten. Returns the new name, or "" with
// the reason in `why`.
std::string setAside(const std::string& path, std::string& why) {
    for (int n = 1; n < 100000; ++n) {
        std::string target = path + ".damaged-" + std::to_string(n);
        bool taken = exists(target);
        for (const char* side : kSideFiles) taken = taken || exists(target + side);
        if (taken) continue;
        // A hard link never replaces an existing name; without hard links, rename.
        if (::link(path.c_str(), target.c_str()) == 0) {
            if (::unlink(path.c_str()) != 0) { why = errnoText(); return ""; }
        } else if (errno == EEXIST) {
            continue;
        } else if (std::rename(path.c_str(), target.c_str()) != 0) {
            why = errnoText();
            return "";
        }
        // The log and its index belong to the damaged file; a fresh database must not replay them.
        for (const char* side : kSideFiles) {
            std::string from = path + side;
            if (exists(from) && std::rename(from.c_str(), (target + side).c_str()) != 0) {
                why = "cannot move " + from + ": " + errnoText();
                return "";
            }
        }
        return target;
    }
    why = "no free name";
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

std::string fileName(const std::string& path) { return fs::path(path).filename().string(); }

constexpr const char* kInMemory = "saved games last only until the program ends";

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
    std::string path = (fs::path(dir) / kFileName).string();
    auto opened = tryOpen(path);
    if (opened.store) return std::move(opened.store);
    if (opened.fault == Fault::Unusable) {
        logTag("engine", "store: cannot open \"%s\" (%s); it is left as it is and %s", path.c_str(),
               opened.reason.c_str(), kInMemory);
        return makeMemoryStore();
    }

    std::string why;
    std::string aside = setAside(path, why);
    if (aside.empty()) {
        logTag("engine", "store: \"%s\" is damaged (%s) and cannot be set aside (%s); it is left as it is and %s",
               path.c_str(), opened.reason.c_str(), why.c_str(), kInMemory);
        return makeMemoryStore();
    }
    auto fresh = tryOpen(path);
    if (!fresh.store) {
        logTag("engine", "store: \"%s\" was damaged (%s) and is kept as \"%s\"; a new database cannot be started (%s); %s",
               path.c_str(), opened.reason.c_str(), fileName(aside).c_str(), fresh.reason.c_str(), kInMemory);
        return makeMemoryStore();
    }
    logTag("engine", "store: \"%s\" was damaged (%s); it is kept as \"%s\" and a new database is started", path.c_str(),
           opened.reason.c_str(), fileName(aside).c_str());
    return std::move(fresh.store);
}

}  // namespace vx
