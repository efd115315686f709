// Placeholder until the database store lands: every store is in memory.
#include "engine/store/key_value_store.h"

#include <cstdlib>
#include <map>
#include <variant>

namespace vx {

namespace {
class MemoryStore : public KeyValueStore {
public:
    bool getBool(const std::string& k, bool d) override { auto* v = find<bool>(k); return v ? *v : d; }
    void setBool(const std::string& k, bool v) override { values_[k] = v; }
    int getInt(const std::string& k, int d) override {
        auto it = values_.find(k);
        if (it == values_.end()) return d;
        if (auto* i = std::get_if<int>(&it->second)) return *i;
        if (auto* x = std::get_if<double>(&it->second)) return static_cast<int>(*x);
        if (auto* b = std::get_if<bool>(&it->second)) return *b ? 1 : 0;
        return d;
    }
    void setInt(const std::string& k, int v) override { values_[k] = v; }
    double getDouble(const std::string& k, double d) override {
        auto it = values_.find(k);
        if (it == values_.end()) return d;
        if (auto* x = std::get_if<double>(&it->second)) return *x;
        if (auto* i = std::get_if<int>(&it->second)) return *i;
        return d;
    }
    void setDouble(const std::string& k, double v) override { values_[k] = v; }
    std::string getString(const std::string& k, const std::string& d) override {
        auto* v = find<std::string>(k);
        return v ? *v : d;
    }
    void setString(const std::string& k, const std::string& v) override { values_[k] = v; }

private:
    template <class T>
    T* find(const std::string& k) {
        auto it = values_.find(k);
        return it == values_.end() ? nullptr : std::get_if<T>(&it->second);
    }
    std::map<std::string, std::variant<bool, int, double, std::string>> values_;
};

std::unique_ptr<KeyValueStore>& holder() {
    static std::unique_ptr<KeyValueStore>* h = new std::unique_ptr<KeyValueStore>(std::make_unique<MemoryStore>());
    return *h;
}
}  // namespace

std::unique_ptr<KeyValueStore> makeMemoryStore() { return std::make_unique<MemoryStore>(); }
std::unique_ptr<KeyValueStore> openDeviceStore(const std::string&) { return makeMemoryStore(); }
std::string defaultDataDir() {
    if (const char* x = std::getenv("XDG_DATA_HOME"); x && *x) return std::string(x) + "/vexmo";
    if (const char* h = std::getenv("HOME"); h && *h) return std::string(h) + "/.local/share/vexmo";
    return "vexmo-data";
}
KeyValueStore& deviceStore() { return *holder(); }
void setDeviceStore(std::unique_ptr<KeyValueStore> store) {
    if (store) holder() = std::move(store);
}

}  // namespace vx
