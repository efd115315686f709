// The device's key-value store: typed values under string keys; every read takes the caller's
// default for a key never written.
#pragma once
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
};

std::unique_ptr<KeyValueStore> makeMemoryStore();
// Opens (creating if needed) the store in dataDir ("" = the player's data directory). Never
// fails: on a fault it logs once and returns a store that works in memory.
std::unique_ptr<KeyValueStore> openDeviceStore(const std::string& dataDir);
std::string defaultDataDir();

// The process-wide store used by the game.
KeyValueStore& deviceStore();
void setDeviceStore(std::unique_ptr<KeyValueStore> store);

}  // namespace vx
