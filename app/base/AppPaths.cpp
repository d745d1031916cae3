/*
 * Works out the application's four XDG folders, each ending in "/orbelle", from the environment,
 * with the home folder as a fallback. It creates them, along with documents() and tmp(), as
 * directories private to the effective user. create tries every folder even after one fails and
 * reports whether all of them succeeded.
 */
#include "app/base/AppPaths.h"

#include "app/base/AppLog.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace orbelle::app {

namespace {
constexpr char kLogTag[] = "app";

std::string homeFolder() {
    // An empty HOME is treated as unset; then the password entry of the effective user is used,
    // and "/" if that lookup fails.
    if (const char* home = std::getenv("HOME"); home && *home)
        return home;
    passwd entry{};
    passwd* found = nullptr;
    // If the buffer is too small, getpwuid_r returns an error instead of growing it, and that case
    // also falls through to "/".
    std::vector<char> buffer(16384);
    if (::getpwuid_r(::geteuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found && found->pw_dir)
        return found->pw_dir;
    return "/";
}

// The XDG rules ignore a relative folder.
std::string xdgFolder(const char* variable, const char* fallbackUnderHome) {
    const char* value = std::getenv(variable);
    // For example, with XDG_DATA_HOME unset or relative and HOME=/home/u, the result is
    // "/home/u/.local/share/orbelle".
    std::string base = (value && value[0] == '/') ? value : homeFolder() + "/" + fallbackUnderHome;
    return base + "/orbelle";
}

bool makeOne(const std::string& path) {
    if (::mkdir(path.c_str(), 0700) == 0)
        return true;
    // EEXIST counts as success without checking what the existing path is; only the final folder
    // is checked afterwards, in createPrivateFolder.
    if (errno != EEXIST) {
        APPLOGE("cannot create %s: %s", path.c_str(), std::strerror(errno));
        return false;
    }
    return true;
}
} // namespace

AppPaths AppPaths::fromEnvironment() {
    return AppPaths(xdgFolder("XDG_CONFIG_HOME", ".config"), xdgFolder("XDG_DATA_HOME", ".local/share"),
                    xdgFolder("XDG_CACHE_HOME", ".cache"), xdgFolder("XDG_STATE_HOME", ".local/state"));
}

AppPaths::AppPaths(std::string configDir, std::string dataDir, std::string cacheDir, std::string stateDir)
    : configDir_(std::move(configDir)), dataDir_(std::move(dataDir)), cacheDir_(std::move(cacheDir)),
      stateDir_(std::move(stateDir)) {}

bool AppPaths::createPrivateFolder(const std::string& path) {
    // Parents are made as needed (private when new); the folder itself must
    // end up a real directory of ours.
    for (std::size_t slash = path.find('/', 1); slash != std::string::npos; slash = path.find('/', slash + 1)) {
        const std::string parent = path.substr(0, slash);
        struct stat info {};
        // Only a parent that stat cannot see is created; an existing parent is used as it is,
        // whatever its mode or owner.
        if (::stat(parent.c_str(), &info) != 0 && !makeOne(parent))
            return false;
    }
    if (!makeOne(path))
        return false;
    struct stat info {};
    // lstat does not follow a final symlink, so a symlink to a directory is refused; the owner
    // must be the effective user.
    if (::lstat(path.c_str(), &info) != 0 || !S_ISDIR(info.st_mode) || info.st_uid != ::geteuid()) {
        APPLOGE("refusing %s: not a directory of ours", path.c_str());
        return false;
    }
    // Only the permission bits are compared: an existing folder with mode 0755 is narrowed to
    // 0700, and a folder already at 0700 is left alone.
    if ((info.st_mode & 0777) != 0700 && ::chmod(path.c_str(), 0700) != 0) {
        APPLOGE("cannot make %s private: %s", path.c_str(), std::strerror(errno));
        return false;
    }
    return true;
}

bool AppPaths::create() const {
    bool ok = true;
    for (const std::string& folder : {configDir_, dataDir_, cacheDir_, stateDir_, documents(), tmp()})
        ok = createPrivateFolder(folder) && ok;
    return ok;
}

} // namespace orbelle::app
