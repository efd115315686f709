#include "engine/file_utils.h"

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "engine/log.h"

namespace vx {

FileUtils& FileUtils::instance() {
    static FileUtils* fu = new FileUtils;  // never destroyed: detached workers may look up files at exit
    return *fu;
}

void FileUtils::setAssetRoot(const std::string& root) {
    // Kept absolute: a path found under the root (a tile map's picture, named by the map's own
    // path) is then never looked up under the root a second time.
    std::error_code ec;
    root_ = root.empty() ? root : std::filesystem::absolute(root, ec).lexically_normal().string();
    if (ec) root_ = root;
    while (root_.size() > 1 && root_.back() == '/') root_.pop_back();
    std::lock_guard<std::mutex> l(foundMutex_);
    found_.clear();
    ++generation_;
}

void FileUtils::setSearchPaths(const std::vector<std::string>& dirs) {
    dirs_ = dirs;
    std::lock_guard<std::mutex> l(foundMutex_);
    found_.clear();
    ++generation_;
}

static bool isRegularFile(const std::string& p) {
    struct stat st;
    return ::stat(p.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

std::string FileUtils::findFile(const std::string& name) const {
    if (name.empty()) return {};
    if (name[0] == '/') return isRegularFile(name) ? name : std::string();
    {
        std::lock_guard<std::mutex> l(foundMutex_);
        auto it = found_.find(name);
        if (it != found_.end()) return it->second;
    }
    // A miss is not remembered: the file may appear later.
    std::string p = search(name);
    if (!p.empty()) {
        std::lock_guard<std::mutex> l(foundMutex_);
        found_.emplace(name, p);
    }
    return p;
}

std::string FileUtils::search(const std::string& name) const {
    std::string base = root_.empty() ? std::string(".") : root_;
    for (const auto& d : dirs_) {
        std::string p = base + "/" + d + "/" + name;
        if (isRegularFile(p)) return p;
    }
    std::string p = base + "/" + name;
    if (isRegularFile(p)) return p;
    return {};
}

std::string FileUtils::fullPathForFilename(const std::string& name) const {
    std::string p = findFile(name);
    if (p.empty()) logTag("engine", "asset not found: \"%s\"", name.c_str());
    return p;
}

std::optional<std::string> FileUtils::readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    std::ostringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

std::string FileUtils::directoryOf(const std::string& path) {
    auto pos = path.find_last_of('/');
    return pos == std::string::npos ? std::string(".") : path.substr(0, pos);
}

}  // namespace vx
