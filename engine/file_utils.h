// Asset lookup: an ordered list of sub-directories searched in turn, then the asset root.
// The first hit wins. A name that is found nowhere gives an empty path and one logged error.
// Hits are remembered until the root or the search paths change: every sprite made from a file
// looks its file up, and each miss in a directory costs a system call.
#pragma once
#include <atomic>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

namespace vx {

class FileUtils {
public:
    static FileUtils& instance();

    void setAssetRoot(const std::string& root);
    const std::string& assetRoot() const { return root_; }
    void setSearchPaths(const std::vector<std::string>& dirs);
    const std::vector<std::string>& searchPaths() const { return dirs_; }

    // Full path of an asset, or "" when it is not found (logged).
    std::string fullPathForFilename(const std::string& name) const;
    // Same lookup without the error line.
    std::string findFile(const std::string& name) const;
    bool isFileExist(const std::string& name) const { return !findFile(name).empty(); }

    // Changes whenever the asset root or the search paths change: what was found or read from
    // the assets before may be kept until then.
    uint64_t generation() const { return generation_.load(); }

    static std::optional<std::string> readFile(const std::string& path);
    static std::string directoryOf(const std::string& path);

private:
    std::string search(const std::string& name) const;

    std::string root_;
    std::atomic<uint64_t> generation_{1};
    std::vector<std::string> dirs_;
    // Sound workers look files up too.
    mutable std::mutex foundMutex_;
    mutable std::unordered_map<std::string, std::string> found_;
};

}  // namespace vx
