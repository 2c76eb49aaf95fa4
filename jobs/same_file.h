// Whether two names are one file: the same place once . and .. and links
// are resolved, or one file under two names (a hard link, a bind mount).
#pragma once

#include <compare>
#include <cstdint>
#include <string>

namespace pixamo::jobs {

// An existing file is known by its device and inode, a name that does not
// exist yet by where it would be.
struct FileIdentity {
    bool exists = false;
    uint64_t device = 0, inode = 0;
    std::string place;

    auto operator<=>(const FileIdentity &) const = default;
};

FileIdentity identityOf(const std::string &path);

bool samePath(const std::string &a, const std::string &b);

}  // namespace pixamo::jobs
