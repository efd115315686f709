// Asset lookup: an ordered list of sub-directories searched in turn, then the asset root.
// The first hit wins. A name that is found nowhere gives an empty path and one logged error.
#pragma once
#include <optional>
#include <string>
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

    static std::optional<std::string> readFile(const std::string& path);
    static std::string directoryOf(const std::string& path);

private:
    std::string root_;
    std::vector<std::string> dirs_;
};

}  // namespace vx
