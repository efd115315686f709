// The device's key-value store: typed values under string keys; every read takes the caller's
// default for a key never written.
//
// Reading a value as another type:
//   - a double read as an int keeps its integral part (truncated toward zero, clamped to the int
//     range); an int read as a double gives the same number;
//   - a bool counts as the number 0 or 1; an int read as a bool is true when it is not 0;
//   - text is never parsed: text read as a number or a bool gives the default, and a number or a
//     bool read as text gives the default;
//   - a NaN is not kept: after setDouble(key, NaN) every read of the key gives the default.
#pragma once
#include <chrono>
#include <memory>
#include <string>

namespace vx {

class KeyValueStore {
public:
    virtual ~KeyValueStore() = default;
    virtual bool getBool(const std::string& key, bool def) = 0;
    virtual void setBool(const std::string& key, bool v) = 0;
    virtual int getInt(const std::string& key, int def) = 0;
    virtual void setInt(const std::string& key, int v) = 0;
    virtual double getDouble(const std::string& key, double def) = 0;
    virtual void setDouble(const std::string& key, double v) = 0;
    virtual std::string getString(const std::string& key, const std::string& def) = 0;
    virtual void setString(const std::string& key, const std::string& v) = 0;

    // Waits until every write made so far is on disk, at most `limit`; true when they are. (A
    // store that writes before it returns tries once more instead, as a write does.)
    virtual bool flush(std::chrono::milliseconds /*limit*/) { return true; }
    // True from a write that could not be put on disk until one is again; the values written
    // meanwhile are kept (and read back) in memory.
    virtual bool savingFails() const { return false; }
};

std::unique_ptr<KeyValueStore> makeMemoryStore();

// Opens (creating if needed) the database "vexmo.db" in dataDir ("" = defaultDataDir()). The
// process that opens it owns the directory (a lock on "vexmo.lock" there, which needs no write
// access to that file and is never taken through a symbolic link) until the store is
// destroyed. Never fails: when the directory cannot be used, or another process owns it, it logs
// one error line and returns a store that works in memory, leaving any file there untouched; a
// file that is damaged, is not a database or is another program's, or has a damaged log, is set
// aside with its log as "vexmo.db.damaged-<n>" and a fresh database is started.
//
// The whole table is read when the store opens; reads never touch the disk again. A write
// returns at once: a thread of the store puts the writes on disk in the order they were made,
// each batch of them one transaction (the file always holds the values of some moment of the
// run), and a write that fails for a passing reason (another program holding the file's lock)
// is tried again. Destroying the store writes out what is waiting, waiting at most
// kFlushOnClose; what it still could not write is kept whole in "vexmo.db.unsaved" beside the
// database, which the next open reads back before anything else and puts on disk. Without
// threads (the browser) each write is put on disk before it returns.
std::unique_ptr<KeyValueStore> openDeviceStore(const std::string& dataDir);

// How long closing a store waits for the writes still waiting to be put on disk.
inline constexpr std::chrono::milliseconds kFlushOnClose{2000};

// True when `file` is, or would be, one of the store's own files in dataDir ("" =
// defaultDataDir()): the database, its log, index and journal, the lock, the kept unsaved
// writes, or a file set aside. Nothing else may write them.
bool isStoreFile(const std::string& dataDir, const std::string& file);

// $XDG_DATA_HOME/vexmo, else $HOME/.local/share/vexmo; "" when neither is set.
std::string defaultDataDir();

// The process-wide store used by the game: in memory until start-up installs the real one.
KeyValueStore& deviceStore();
void setDeviceStore(std::unique_ptr<KeyValueStore> store);
// Installs `store` and hands back the one it replaces, still open (a replay sets the player's
// store aside and puts it back afterwards).
std::unique_ptr<KeyValueStore> exchangeDeviceStore(std::unique_ptr<KeyValueStore> store);
// At the end: closes the process-wide store (what it has waiting goes to disk first, see
// kFlushOnClose); a save after it lasts only until the program ends.
void closeDeviceStore();

}  // namespace vx
