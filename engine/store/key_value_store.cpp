/*
 * Turns stored values into the type a caller asks for and keeps the process-wide store. A getter
 * calls load once, tries its own type first, then any numeric conversions, and otherwise returns
 * the caller's default. The in-memory store supplies load and save over a map. The shared holder
 * starts with such a store, and its replacement functions never leave it null, so deviceStore can
 * dereference it unchecked.
 */
#include "engine/store/key_value_store.h"

#include <climits>
#include <cmath>
#include <cstdlib>
#include <map>

#include "engine/store/typed_store.h"

namespace vx {
namespace store {

int truncateToInt(double x, int def) {
    if (std::isnan(x)) return def;
    // Both bounds are tested before the cast because converting an out-of-range double to int is
    // undefined: 3e9 gives INT_MAX, while -2.7 passes through and gives -2.
    if (x >= static_cast<double>(INT_MAX)) return INT_MAX;
    if (x <= static_cast<double>(INT_MIN)) return INT_MIN;
    return static_cast<int>(x);  // the conversion truncates toward zero
}

bool TypedStore::getBool(const std::string& key, bool def) {
    auto v = load(key);
    if (!v) return def;
    if (auto* b = std::get_if<bool>(&*v)) return *b;
    if (auto* i = std::get_if<int>(&*v)) return *i != 0;
    return def;
}

int TypedStore::getInt(const std::string& key, int def) {
    auto v = load(key);
    if (!v) return def;
    if (auto* i = std::get_if<int>(&*v)) return *i;
    if (auto* x = std::get_if<double>(&*v)) return truncateToInt(*x, def);
    if (auto* b = std::get_if<bool>(&*v)) return *b ? 1 : 0;
    return def;
}

double TypedStore::getDouble(const std::string& key, double def) {
    auto v = load(key);
    if (!v) return def;
    if (auto* x = std::get_if<double>(&*v)) return std::isnan(*x) ? def : *x;
    if (auto* i = std::get_if<int>(&*v)) return *i;
    if (auto* b = std::get_if<bool>(&*v)) return *b ? 1.0 : 0.0;
    return def;
}

std::string TypedStore::getString(const std::string& key, const std::string& def) {
    auto v = load(key);
    if (!v) return def;
    if (auto* s = std::get_if<std::string>(&*v)) return *s;
    return def;
}

namespace {

class MemoryStore : public TypedStore {
protected:
    std::optional<StoredValue> load(const std::string& key) override {
        auto it = values_.find(key);
        if (it == values_.end()) return std::nullopt;
        return it->second;
    }
    void save(const std::string& key, const StoredValue& value) override { values_[key] = value; }

private:
    std::map<std::string, StoredValue> values_;
};

}  // namespace
}  // namespace store

namespace {
std::unique_ptr<KeyValueStore>& holder() {
    // Never destroyed: a scene torn down late at exit may still save through it.
    static auto* h = new std::unique_ptr<KeyValueStore>(makeMemoryStore());
    return *h;
}
}  // namespace

std::unique_ptr<KeyValueStore> makeMemoryStore() { return std::make_unique<store::MemoryStore>(); }

std::string defaultDataDir() {
    // An empty variable counts as unset; otherwise the path would become "/vexmo" at the
    // filesystem root.
    if (const char* x = std::getenv("XDG_DATA_HOME"); x && *x) return std::string(x) + "/vexmo";
    if (const char* h = std::getenv("HOME"); h && *h) return std::string(h) + "/.local/share/vexmo";
    return "";
}

KeyValueStore& deviceStore() { return *holder(); }

void setDeviceStore(std::unique_ptr<KeyValueStore> store) {
    // Null is ignored, keeping the current store. A real replacement destroys the old one, so
    // references from deviceStore() must not be kept across this call.
    if (store) holder() = std::move(store);
}

std::unique_ptr<KeyValueStore> exchangeDeviceStore(std::unique_ptr<KeyValueStore> store) {
    if (!store) store = makeMemoryStore();
    // After the swap the local pointer owns the previous store, which passes to the caller without
    // being destroyed.
    std::swap(holder(), store);
    return store;
}

void closeDeviceStore() { holder() = makeMemoryStore(); }

}  // namespace vx
