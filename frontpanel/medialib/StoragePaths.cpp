/*
 * Turns paths in the board's terms into paths under the board root and answers questions about
 * them. Apart from ResolvesInside, which asks the file system through realpath, the code here
 * works on the text alone. DeviceRootOf compares with the prefix StorageRoot gives, so a
 * "/storage/..." path has to go through Resolve first.
 */
#include "StoragePaths.h"

#include "Common.h"

#include <climits>
#include <cstdlib>
#include <strings.h>
#include <vector>

namespace storage {

std::string StorageRoot() { return BoardPath("/storage"); }

std::string Resolve(const std::string& path)
{
    const std::string root = BoardRoot();
    if (root.empty() || path.empty() || path[0] != '/') return path;
    // Tested before the "/storage" case, so that a root which itself lies below /storage is not
    // put in front a second time.
    if (path.compare(0, root.size() + 1, root + "/") == 0) return path;
    if (path == "/storage" || path.compare(0, 9, "/storage/") == 0) return BoardPath(path);
    return path;
}

std::string DeviceRootOf(const std::string& path)
{
    const std::string root = StorageRoot() + "/";
    if (path.compare(0, root.size(), root) == 0) {
        size_t slash = path.find('/', root.size());
        return slash == std::string::npos ? path : path.substr(0, slash);
    }
    size_t slash = path.rfind('/');
    return slash == std::string::npos || slash == 0 ? std::string("/") : path.substr(0, slash);
}

std::string Normalise(const std::string& path)
{
    std::vector<std::string> parts;
    size_t i = 0;
    while (i <= path.size()) {
        size_t j = path.find('/', i);
        if (j == std::string::npos) j = path.size();
        std::string part = path.substr(i, j - i);
        // "/a/./b/../c" collects a and b, drops b at "..", adds c and gives "/a/c".
        if (part == "..") {
            if (!parts.empty()) parts.pop_back();
        } else if (!part.empty() && part != ".") {
            parts.push_back(part);
        }
        i = j + 1;
    }
    std::string out = path.empty() || path[0] != '/' ? "" : "/";
    for (size_t k = 0; k < parts.size(); ++k) out += (k ? "/" : "") + parts[k];
    return out.empty() ? std::string(".") : out;
}

bool ResolvesInside(const std::string& path, const std::string& root)
{
    char a[PATH_MAX], b[PATH_MAX];
    if (!realpath(path.c_str(), a) || !realpath(root.c_str(), b)) return false;
    std::string target(a), base(b);
    // With base "/" the prefix below would be "//", which no resolved path starts with. For other
    // roots the added slash keeps "/x/USB10" out of "/x/USB1".
    if (base == "/") return true;
    return target == base || target.compare(0, base.size() + 1, base + "/") == 0;
}

std::string LastComponent(const std::string& path)
{
    size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

bool HasExtension(const std::string& path, const char* ext)
{
    // The dot is part of the compared text, so ext must bring its own, as in ".flac".
    size_t dot = path.rfind('.');
    return dot != std::string::npos && strcasecmp(path.c_str() + dot, ext) == 0;
}

}  // namespace storage
