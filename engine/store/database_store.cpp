// The device store on disk: one SQLite file, one row per key with the value's type beside it.
// The table is read whole when the store opens and kept in memory: reads never wait on the disk.
// Writes are put on disk by the store's own thread, in the order they were made: the writes
// waiting when it takes them go in one transaction, committed with a full sync of the
// write-ahead log, so the file always holds the values of some moment of the run, never half
// of a write, and survives a crash or a kill as it was at its last commit.
#include <fcntl.h>
#include <sqlite3.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <climits>
#include <condition_variable>
#include <cstring>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "engine/log.h"
#include "engine/store/key_value_store.h"
#include "engine/store/typed_store.h"
#include "engine/store/unsaved_file.h"

namespace vx {
namespace store {
namespace {

namespace fs = std::filesystem;

constexpr const char* kFileName = "vexmo.db";
// Held (locked) by the one running copy of the game that owns the directory.
constexpr const char* kLockName = "vexmo.lock";
// Beside the database: the writes that could not be put on disk before the store was closed,
// until the next start has put them in.
constexpr const char* kUnsavedSuffix = ".unsaved";
// Written into every store's header ("Vxmo"), and the layout of its table.
constexpr int kApplicationId = 0x56786d6f;
constexpr int kLayoutVersion = 1;
// Another program (a backup, a copy of the file being read) may hold SQLite's lock for a moment;
// wait that long before giving up on a call.
constexpr int kBusyTimeoutMs = 1000;
// After a write failed for a passing reason, the waiting writes are tried again that much later.
constexpr std::chrono::milliseconds kRetryAfter{250};
// Failed writes are reported at most once in that long, in milliseconds (the failures between
// are counted).
std::atomic<int64_t> failureReportMs{10000};
// A store without its thread, which puts each write on disk before it returns (for a benchmark).
std::atomic<bool> writesBeforeReturning{false};

constexpr const char* kSchema =
    "CREATE TABLE IF NOT EXISTS kv ("
    " key TEXT PRIMARY KEY NOT NULL,"
    " type TEXT NOT NULL,"  // "bool", "int", "double" or "text"
    " value"
    ") WITHOUT ROWID";
constexpr const char* kSelectAll = "SELECT key, type, value FROM kv";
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

// The value of a row whose type is in column `at` and its value in the next one.
std::optional<StoredValue> decodeRow(sqlite3_stmt* s, int at) {
    auto type = reinterpret_cast<const char*>(sqlite3_column_text(s, at));
    if (!type) return std::nullopt;
    const int v = at + 1;
    int valueType = sqlite3_column_type(s, v);
    std::string t(type);
    if (t == "bool" && valueType == SQLITE_INTEGER) return StoredValue(sqlite3_column_int64(s, v) != 0);
    if (t == "int" && valueType == SQLITE_INTEGER) {
        sqlite3_int64 i = sqlite3_column_int64(s, v);
        if (i > INT_MAX) i = INT_MAX;
        if (i < INT_MIN) i = INT_MIN;
        return StoredValue(static_cast<int>(i));
    }
    // A NaN is stored as NULL and reads as never written.
    if (t == "double" && (valueType == SQLITE_FLOAT || valueType == SQLITE_INTEGER))
        return StoredValue(sqlite3_column_double(s, v));
    if (t == "text" && valueType == SQLITE_TEXT) {
        auto text = reinterpret_cast<const char*>(sqlite3_column_text(s, v));
        return StoredValue(std::string(text, static_cast<size_t>(sqlite3_column_bytes(s, v))));
    }
    return std::nullopt;
}

std::string errnoText() { return std::strerror(errno); }

std::string fileName(const std::string& path) { return fs::path(path).filename().string(); }

// Puts `text` at `path` whole or not at all: written beside it, synced, renamed over it, and
// the directory synced. Never through a symbolic link.
bool writeWhole(const std::string& path, const std::string& text, std::string& why) {
    const std::string part = path + ".part";
    int fd = ::open(part.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd < 0) { why = errnoText(); return false; }
    size_t at = 0;
    while (at < text.size()) {
        const ssize_t n = ::write(fd, text.data() + at, text.size() - at);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        at += static_cast<size_t>(n);
    }
    bool ok = at == text.size() && ::fsync(fd) == 0;
    if (!ok) why = errnoText();
    if (::close(fd) != 0 && ok) { ok = false; why = errnoText(); }
    if (ok && std::rename(part.c_str(), path.c_str()) != 0) { ok = false; why = errnoText(); }
    if (!ok) { ::unlink(part.c_str()); return false; }
    int dir = ::open(fs::path(path).parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
        ::fsync(dir);
        ::close(dir);
    }
    return true;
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

using Clock = std::chrono::steady_clock;

// Counts the failed writes and says so on standard error: at most one line of failure in
// failureReportMs (the first at once), each with the failures since the line before folded in,
// and after such a line one more when writing works again.
class FailureReport {
public:
    explicit FailureReport(std::string path) : path_(std::move(path)) {}

    // A write failed for `why` with `waiting` writes not on disk; the line to log now, or "".
    std::string failed(const std::string& why, uint64_t waiting, bool tryAgain) {
        ++unsaid_;
        const Clock::time_point now = Clock::now();
        if (anyLine_ && now - lastLine_ < std::chrono::milliseconds(failureReportMs.load())) return "";
        std::string times = unsaid_ > 1 ? " " + std::to_string(unsaid_) + " times" : "";
        std::string line = "store: writing to \"" + path_ + "\" failed" + times + " (" + why + "); " +
                           std::to_string(waiting) + (waiting == 1 ? " write is" : " writes are") + " waiting" +
                           (tryAgain ? " and will be tried again"
                                     : "; the file is not written again and saved games last only until the program ends");
        anyLine_ = failingSaid_ = true;
        unsaid_ = 0;
        lastLine_ = now;
        return line;
    }

    // A write went through; the line to log now, or "".
    std::string written() {
        if (!failingSaid_) return "";
        std::string folded = unsaid_ > 0 ? " (after " + std::to_string(unsaid_) + " more failures)" : "";
        failingSaid_ = false;
        unsaid_ = 0;
        return "store: writing to \"" + path_ + "\" works again" + folded + "; every waiting write is on disk";
    }

private:
    std::string path_;
    bool anyLine_ = false;
    bool failingSaid_ = false;  // a failure was said and writing has not worked since
    uint64_t unsaid_ = 0;       // failures since the last line
    Clock::time_point lastLine_{};
};

void logLine(const std::string& line) {
    if (!line.empty()) logTag("engine", "%s", line.c_str());
}

class DatabaseStore : public TypedStore {
public:
    DatabaseStore(Db db, Statement upsert, std::string path, Values values)
        : db_(std::move(db)), upsert_(std::move(upsert)), path_(std::move(path)), values_(std::move(values)),
          report_(path_) {
        sqlite3_busy_handler(db_.get(), &DatabaseStore::onBusy, this);
    }

    ~DatabaseStore() override {
        std::unique_lock<std::mutex> lock(mutex_);
        closing_ = true;
        closeBy_ = Clock::now() + kFlushOnClose;
        closeByTicks_.store(closeBy_.time_since_epoch().count());
        if (writer_.joinable()) {
            lock.unlock();
            wake_.notify_all();
            writer_.join();
            lock.lock();
        } else if (!waiting_.empty() && !broken_) {
            writeWaiting(lock);  // the last try of a store without its thread
        }
        if (made_ > done_ && !broken_) keepUnsaved();
        lock.unlock();
        // A clean end: everything into the file, the log emptied (not waiting past closeBy_).
        sqlite3_wal_checkpoint_v2(db_.get(), nullptr, SQLITE_CHECKPOINT_TRUNCATE, nullptr, nullptr);
        sqlite3_busy_handler(db_.get(), nullptr, nullptr);
    }

    void holdLock(DirectoryLock lock) { lock_ = std::move(lock); }

    // The writes an earlier run kept beside the database because it could not put them on disk
    // before it ended: read back before anything is read, and on their way to the disk. The
    // file goes once they are there; one that cannot be read is set aside.
    void takeUnsaved() {
        const std::string kept = path_ + kUnsavedSuffix;
        if (!exists(kept)) return;
        std::string why;
        std::optional<Values> values;
        if (auto text = readBytes(kept, size_t{64} << 20)) values = decodeUnsaved(*text, &why);
        else why = errnoText();
        if (!values) {
            std::string aside;
            for (int n = 1; n < 100000 && aside.empty(); ++n)
                if (!exists(kept + ".damaged-" + std::to_string(n))) aside = kept + ".damaged-" + std::to_string(n);
            if (aside.empty() || std::rename(kept.c_str(), aside.c_str()) != 0) aside = kept;
            logTag("engine", "store: the writes kept in \"%s\" cannot be read (%s); the file is kept as \"%s\"",
                   kept.c_str(), why.c_str(), fileName(aside).c_str());
            return;
        }
        std::lock_guard<std::mutex> lock(mutex_);
        for (auto& [key, value] : *values) {
            values_[key] = value;
            waiting_[key] = std::move(value);
            ++made_;
        }
        unsavedKept_ = true;
        unsavedUpTo_ = made_;
        logTag("engine", "store: %zu %s that could not be put on disk when the program last ended %s back from \"%s\"",
               values->size(), values->size() == 1 ? "value" : "values", values->size() == 1 ? "is" : "are",
               fileName(kept).c_str());
    }

    // From now on the writes are put on disk by the store's thread.
    void writeInBackground() { writer_ = std::thread([this] { writeLoop(); }); }

    bool flush(std::chrono::milliseconds limit) override {
        std::unique_lock<std::mutex> lock(mutex_);
        const uint64_t target = made_;
        if (!writer_.joinable()) {
            if (done_ < target && !broken_) writeWaiting(lock);
        } else {
            written_.wait_for(lock, limit, [&] { return done_ >= target || broken_; });
        }
        return done_ >= target;
    }

    bool savingFails() const override { return failing_.load(); }

protected:
    std::optional<StoredValue> load(const std::string& key) override {
        std::lock_guard<std::mutex> lock(mutex_);
        auto it = values_.find(key);
        if (it == values_.end()) return std::nullopt;
        return it->second;
    }

    void save(const std::string& key, const StoredValue& value) override {
        std::unique_lock<std::mutex> lock(mutex_);
        values_[key] = value;
        waiting_[key] = value;
        ++made_;
        if (broken_) {
            std::string line = report_.failed(lastFailure_, made_ - done_, false);
            lock.unlock();
            logLine(line);
        } else if (writer_.joinable()) {
            lock.unlock();
            wake_.notify_one();
        } else {
            writeWaiting(lock);
        }
    }

private:
    enum class Outcome { Written, Passing, Lasting };

    // The store's thread: writes what is waiting, waits kRetryAfter after a failure, and once
    // the store is closing, writes what is left until closeBy_.
    void writeLoop() {
        std::unique_lock<std::mutex> lock(mutex_);
        for (;;) {
            const bool nothingToDo = waiting_.empty() || broken_;
            if (closing_ && (nothingToDo || Clock::now() >= closeBy_)) return;
            if (nothingToDo) {
                wake_.wait(lock);
            } else if (Clock::now() < retryAt_) {
                wake_.wait_until(lock, closing_ ? std::min(retryAt_, closeBy_) : retryAt_);
            } else {
                writeWaiting(lock);
            }
        }
    }

    // Takes every waiting write and puts it on disk as one transaction (the lock is let go
    // meanwhile). What fails waits again, behind nothing: a key written meanwhile keeps its
    // newer value.
    void writeWaiting(std::unique_lock<std::mutex>& lock) {
        Values batch;
        batch.swap(waiting_);
        const uint64_t upTo = made_;
        lock.unlock();
        std::string why;
        const Outcome outcome = commit(batch, why);
        lock.lock();
        std::string line;
        if (outcome == Outcome::Written) {
            failing_.store(false);
            line = report_.written();
        } else {
            for (auto& [key, value] : batch) waiting_.try_emplace(key, std::move(value));
            failing_.store(true);
            lastFailure_ = why;
            broken_ = outcome == Outcome::Lasting;
            retryAt_ = Clock::now() + kRetryAfter;
            line = report_.failed(why, made_ - done_, !broken_);
        }
        if (!line.empty()) {
            lock.unlock();
            logLine(line);
            lock.lock();
        }
        // Only now, so that a flush that returns finds the line said.
        if (outcome == Outcome::Written) done_ = upTo;
        if (unsavedKept_ && done_ >= unsavedUpTo_) {
            ::unlink((path_ + kUnsavedSuffix).c_str());
            unsavedKept_ = false;
        }
        written_.notify_all();
    }

    // At the close: what is still waiting goes into the file beside the database, whole, for
    // the next start (replacing what an earlier run kept there: those values are among them).
    void keepUnsaved() {
        const std::string kept = path_ + kUnsavedSuffix;
        const uint64_t lost = made_ - done_;
        const char* writes = lost == 1 ? "write could" : "writes could";
        const std::string why = lastFailure_.empty() ? "no time was left" : lastFailure_;
        std::string keepWhy;
        if (writeWhole(kept, encodeUnsaved(waiting_), keepWhy))
            logTag("engine", "store: %llu %s not be put on disk in \"%s\" before it was closed (%s); %s kept in \"%s\" "
                   "and go in at the next start",
                   static_cast<unsigned long long>(lost), writes, path_.c_str(), why.c_str(),
                   lost == 1 ? "it is" : "they are", fileName(kept).c_str());
        else
            logTag("engine", "store: %llu %s not be put on disk in \"%s\" before it was closed (%s), nor kept in \"%s\" "
                   "(%s); %s lost",
                   static_cast<unsigned long long>(lost), writes, path_.c_str(), why.c_str(), fileName(kept).c_str(),
                   keepWhy.c_str(), lost == 1 ? "it is" : "they are");
    }

    Outcome commit(const Values& batch, std::string& why) {
        sqlite3* db = db_.get();
        int rc = sqlite3_exec(db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr);
        for (auto it = batch.begin(); rc == SQLITE_OK && it != batch.end(); ++it) rc = upsert(it->first, it->second);
        if (rc == SQLITE_OK) rc = sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
        if (rc == SQLITE_OK) return Outcome::Written;
        why = sqlite3_errmsg(db);
        if (!sqlite3_get_autocommit(db)) sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
        return isPassing(rc) ? Outcome::Passing : Outcome::Lasting;
    }

    int upsert(const std::string& key, const StoredValue& value) {
        StatementUse use(upsert_.get());
        sqlite3_stmt* s = use.get();
        int rc = sqlite3_bind_text(s, 1, key.data(), static_cast<int>(key.size()), SQLITE_STATIC);
        if (rc == SQLITE_OK) rc = sqlite3_bind_text(s, 2, typeName(value), -1, SQLITE_STATIC);
        if (rc == SQLITE_OK) rc = bindValue(s, value);
        if (rc == SQLITE_OK) rc = sqlite3_step(s);
        return rc == SQLITE_DONE ? SQLITE_OK : rc;
    }

    static int bindValue(sqlite3_stmt* s, const StoredValue& value) {
        if (auto* b = std::get_if<bool>(&value)) return sqlite3_bind_int(s, 3, *b ? 1 : 0);
        if (auto* i = std::get_if<int>(&value)) return sqlite3_bind_int(s, 3, *i);
        if (auto* x = std::get_if<double>(&value)) return sqlite3_bind_double(s, 3, *x);
        const auto& text = std::get<std::string>(value);
        return sqlite3_bind_text(s, 3, text.data(), static_cast<int>(text.size()), SQLITE_STATIC);
    }

    // SQLite's wait for a lock another program holds: up to kBusyTimeoutMs by the clock (a
    // loaded machine oversleeps each step), never past the moment a closing store gives up.
    static int onBusy(void* self, int count) {
        auto* store = static_cast<DatabaseStore*>(self);
        const Clock::time_point now = Clock::now();
        if (count == 0) store->busySince_ = now;
        if (now - store->busySince_ >= std::chrono::milliseconds(kBusyTimeoutMs)) return 0;
        const auto closeBy = store->closeByTicks_.load();
        if (closeBy != 0 && now.time_since_epoch().count() >= closeBy) return 0;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        return 1;
    }

    DirectoryLock lock_;  // first member: let go last, once the file is closed
    Db db_;               // closed after the statement is finalized
    Statement upsert_;
    const std::string path_;

    std::mutex mutex_;
    std::condition_variable wake_;     // for the thread: writes waiting, or the store closing
    std::condition_variable written_;  // for flush: a write went through or failed
    Values values_;                    // every value: the table as read, and each write since
    Values waiting_;                   // written, not yet on disk
    uint64_t made_ = 0;                // writes made so far
    uint64_t done_ = 0;                // of those, the ones on disk
    bool broken_ = false;              // a lasting fault: the file is not written again
    bool unsavedKept_ = false;         // the file of an earlier run's unsaved writes is there
    uint64_t unsavedUpTo_ = 0;         // and goes once the writes up to this one are on disk
    bool closing_ = false;
    Clock::time_point retryAt_{};
    Clock::time_point closeBy_{};
    std::atomic<Clock::rep> closeByTicks_{0};  // closeBy_ for SQLite's wait, 0 until closing
    Clock::time_point busySince_{};             // when SQLite's current wait for a lock began
    std::atomic<bool> failing_{false};
    std::string lastFailure_;
    FailureReport report_;
    std::thread writer_;  // joined by the destructor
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

int prepareUpsert(sqlite3* db, Statement& upsert) {
    sqlite3_stmt* raw = nullptr;
    int rc = sqlite3_prepare_v3(db, kUpsert, -1, SQLITE_PREPARE_PERSISTENT, &raw, nullptr);
    upsert.reset(raw);
    return rc;
}

// Every row that can be read; a row of an unknown type or a value that does not fit it reads as
// never written.
int readAll(sqlite3* db, Values& values) {
    sqlite3_stmt* raw = nullptr;
    int rc = sqlite3_prepare_v2(db, kSelectAll, -1, &raw, nullptr);
    Statement query(raw);
    if (rc != SQLITE_OK) return rc;
    while ((rc = sqlite3_step(query.get())) == SQLITE_ROW) {
        auto key = reinterpret_cast<const char*>(sqlite3_column_text(query.get(), 0));
        if (!key) continue;
        std::string k(key, static_cast<size_t>(sqlite3_column_bytes(query.get(), 0)));
        if (auto value = decodeRow(query.get(), 1)) values.emplace(std::move(k), std::move(*value));
    }
    return rc == SQLITE_DONE ? SQLITE_OK : rc;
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
    Statement upsert;
    if ((rc = prepareUpsert(db.get(), upsert)) != SQLITE_OK) return failure(db.get(), rc);
    Values values;
    if ((rc = readAll(db.get(), values)) != SQLITE_OK) return failure(db.get(), rc);

    OpenResult r;
    r.store = std::make_unique<DatabaseStore>(std::move(db), std::move(upsert), path, std::move(values));
    return r;
}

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
    const std::string path = (fs::path(dir) / kLockName).string();
    // Read only, so that a lock file another user left locks as well; never through a symbolic
    // link (nothing is made where it points); never waiting (on a FIFO put there).
    constexpr int kOpen = O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC;
    int fd = ::open(path.c_str(), kOpen);
    if (fd < 0 && errno == ENOENT) {
        fd = ::open(path.c_str(), kOpen | O_CREAT | O_EXCL, 0644);
        if (fd < 0 && errno == EEXIST) fd = ::open(path.c_str(), kOpen);  // made by a copy started at once
    }
    if (fd < 0) {
        why = errno == ELOOP ? "\"" + path + "\" is a symbolic link, which is not followed" : errnoText();
        return DirectoryLock();
    }
    DirectoryLock lock(fd);
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        why = "\"" + path + "\" is not a regular file";
        return DirectoryLock();
    }
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        why = errno == EWOULDBLOCK ? "" : errnoText();
        return DirectoryLock();
    }
    return lock;
}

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
    db->takeUnsaved();
#ifndef VEXMO_NO_THREADS
    if (!writesBeforeReturning) {
        db->writeInBackground();
        return db;
    }
#endif
    db->flush(std::chrono::milliseconds(0));  // what an earlier run kept, if anything
    return db;
}

bool isStoreFile(const std::string& dataDir, const std::string& file) {
    using namespace store;
    const std::string dir = dataDir.empty() ? defaultDataDir() : dataDir;
    if (dir.empty() || file.empty()) return false;
    const fs::path path(file);
    const std::string name = path.filename().string();
    if (name != kLockName && name.rfind(kFileName, 0) != 0) return false;
    const fs::path parent = path.parent_path().empty() ? fs::path(".") : path.parent_path();
    struct stat a {}, b {};
    if (::stat(parent.c_str(), &a) == 0 && ::stat(dir.c_str(), &b) == 0)
        return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
    std::error_code ec;
    return fs::weakly_canonical(parent, ec) == fs::weakly_canonical(dir, ec);
}

namespace store {
void setSetAsideStepHookForTests(std::function<void(int step)> hook) { setAsideStepHook() = std::move(hook); }
void setFailureReportIntervalForTests(std::chrono::milliseconds interval) { failureReportMs = interval.count(); }
void setWritesBeforeReturningForTests(bool on) { writesBeforeReturning = on; }
}  // namespace store

}  // namespace vx
