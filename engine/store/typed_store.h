// Shared part of the stores: one stored value and the typed reads over it, so that the memory
// store and the database read a value as another type in exactly the same way.
#pragma once
#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <variant>

#include "engine/store/key_value_store.h"

namespace vx::store {

using StoredValue = std::variant<bool, int, double, std::string>;

// A store only has to load and save whole values; the typed reads are done here.
class TypedStore : public KeyValueStore {
public:
    bool getBool(const std::string& key, bool def) override;
    void setBool(const std::string& key, bool v) override { save(key, v); }
    int getInt(const std::string& key, int def) override;
    void setInt(const std::string& key, int v) override { save(key, v); }
    double getDouble(const std::string& key, double def) override;
    void setDouble(const std::string& key, double v) override { save(key, v); }
    std::string getString(const std::string& key, const std::string& def) override;
    void setString(const std::string& key, const std::string& v) override { save(key, v); }

protected:
    // Empty for a key never written (or whose value cannot be read).
    virtual std::optional<StoredValue> load(const std::string& key) = 0;
    virtual void save(const std::string& key, const StoredValue& value) = 0;
};

// Called after each step of setting a damaged database aside (0, 1, ...): lets the crash test
// stop the process between them. Not for the game.
void setSetAsideStepHookForTests(std::function<void(int step)> hook);
// How often failed writes are reported at most (10 s in the game). Not for the game.
void setFailureReportIntervalForTests(std::chrono::milliseconds interval);
// Stores opened from now on put each write on disk before it returns, without a thread of their
// own (as the browser's do), for a benchmark to compare. Not for the game.
void setWritesBeforeReturningForTests(bool on);

// Integral part of a double as an int: truncated toward zero, clamped; NaN gives def.
int truncateToInt(double x, int def);

}  // namespace vx::store
