/*
 * Gives each path an identity to compare, from stat where it succeeds, otherwise from the resolved
 * path.
 */
#include "jobs/same_file.h"

#include <filesystem>
#include <sys/stat.h>
#include <system_error>

namespace fs = std::filesystem;

namespace pixamo::jobs {

FileIdentity identityOf(const std::string &path) {
    FileIdentity identity;
    struct stat status {};
    if (::stat(path.c_str(), &status) == 0) {
        identity.exists = true;
        identity.device = status.st_dev;
        identity.inode = status.st_ino;
        // place stays empty here, so two names of one file compare equal.
        return identity;
    }
    std::error_code error;
    identity.place = fs::weakly_canonical(fs::absolute(path, error), error).string();
    return identity;
}

bool samePath(const std::string &a, const std::string &b) { return identityOf(a) == identityOf(b); }

}  // namespace pixamo::jobs
