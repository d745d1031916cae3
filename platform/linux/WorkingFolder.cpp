/*
 * Decides where the stack's private working folder goes, then creates and checks it one component
 * at a time. stackFolderLocation turns the environment into a base plus components.
 * ensurePrivateFolder opens the base and, for each component, runs mkdirat relative to the
 * parent's descriptor, reopens the component with O_NOFOLLOW and checks its type, owner and mode.
 * Each component's descriptor becomes the parent for the next, so no path string is resolved
 * again. getTmpDir runs the full check on every call, while unix_domain_socket_root runs it once
 * and caches the result.
 */
#include "platform/linux/WorkingFolder.h"

#include "sdk/cpp/base/Exception.h"
#include "sdk/cpp/base/Logger.h"

#include <atomic>
#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

using tidelink::base::Exception;

namespace tideplay {

namespace {
constexpr char kLogTag[] = "security";

// Move assignment swaps the two descriptors. The old descriptor ends up in the moved-from object
// and is closed when that object dies.
class FileDescriptor {
public:
    explicit FileDescriptor(int fd) : fd_(fd) {}
    ~FileDescriptor() {
        if (fd_ >= 0) {
            ::close(fd_);
        }
    }
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    FileDescriptor& operator=(FileDescriptor&& other) noexcept {
        std::swap(fd_, other.fd_);
        return *this;
    }
    int get() const { return fd_; }

private:
    int fd_;
};

// Logs and then throws, so every refusal ends the walk with nothing more made.
[[noreturn]] void refuse(const std::string& path, const std::string& reason) {
    TPLOGE("stack working folder %s refused: %s", path.c_str(), reason.c_str());
    throw Exception("stack working folder " + path + " refused: " + reason);
}

std::string errnoText(int number) {
    char buffer[256];
    // The result is assigned to std::string, so this is the GNU form returning a pointer, which
    // may be the buffer or a static string. Either way it is copied.
    return strerror_r(number, buffer, sizeof buffer);
}

// Base 8 without a leading zero: mode 0755 gives "755". Eight characters are enough for any value
// masked by 07777.
std::string octal(unsigned mode) {
    char digits[8];
    auto [end, ec] = std::to_chars(digits, digits + sizeof digits, mode, 8);
    (void)ec;
    return std::string(digits, end);
}

} // namespace

// Joins components with one slash unless the text already ends in one. Base "/" with "tmp" gives
// "/tmp"; base "/run/user/1000" with orbelle and tidelink gives "/run/user/1000/orbelle/tidelink".
std::string PrivateFolderLocation::path() const {
    std::string text = base;
    for (const std::string& component : components) {
        if (text.empty() || text.back() != '/') {
            text += '/';
        }
        text += component;
    }
    return text;
}

PrivateFolderLocation stackFolderLocation(const char* stackDirOverride, const char* xdgRuntimeDir, unsigned uid) {
    // The override is split into its parent as the base and its last name as the only component,
    // so only that last folder is made and checked. "/srv/stack/" gives "/srv" and stack, "stack"
    // gives "." and stack, and "/stack" gives "/" and stack. "/" alone gives an empty component,
    // which ensurePrivateFolder refuses.
    if (stackDirOverride && *stackDirOverride) {
        std::string path = stackDirOverride;
        while (path.size() > 1 && path.back() == '/') {
            path.pop_back();
        }
        const size_t slash = path.rfind('/');
        if (slash == std::string::npos) {
            return {".", {path}};
        }
        return {slash == 0 ? "/" : path.substr(0, slash), {path.substr(slash + 1)}};
    }
    // The XDG rules ignore a relative runtime folder.
    if (xdgRuntimeDir && xdgRuntimeDir[0] == '/') {
        // The runtime folder itself is taken as it is; orbelle and tidelink below it are both made
        // and checked.
        return {xdgRuntimeDir, {"orbelle", "tidelink"}};
    }
    char digits[16];
    auto [end, ec] = std::to_chars(digits, digits + sizeof digits, uid);
    (void)ec;
    // For uid 1000 this gives /tmp with orbelle-1000 and tidelink. Both are checked, so a folder
    // that another user made first in the shared /tmp is refused.
    return {"/tmp", {"orbelle-" + std::string(digits, end), "tidelink"}};
}

std::string ensurePrivateFolder(const PrivateFolderLocation& location) {
    // The base is only opened. Its owner and mode are never checked.
    FileDescriptor parent(::open(location.base.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (parent.get() < 0) {
        refuse(location.base, "cannot open: " + errnoText(errno));
    }
    std::string path = location.base;
    for (const std::string& component : location.components) {
        // The path is extended before the checks, so a refusal names the component that failed.
        path = PrivateFolderLocation{path, {component}}.path();
        // Rejects names that would leave the parent or walk more than one level.
        if (component.empty() || component == "." || component == ".." ||
            component.find('/') != std::string::npos) {
            refuse(path, "not a plain folder name");
        }
        // EEXIST is accepted, and an existing folder gets the same checks as a new one. created
        // records whether this call made the folder.
        bool created = ::mkdirat(parent.get(), component.c_str(), 0700) == 0;
        if (!created && errno != EEXIST) {
            refuse(path, "cannot create: " + errnoText(errno));
        }
        // O_NOFOLLOW: a symbolic link planted in a shared folder is refused,
        // never followed.
        FileDescriptor folder(::openat(parent.get(), component.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (folder.get() < 0) {
            refuse(path, errno == ELOOP || errno == ENOTDIR ? "not a real directory" : "cannot open: " + errnoText(errno));
        }
        // The umask may have taken bits away from a folder we just made.
        if (created && ::fchmod(folder.get(), 0700) != 0) {
            // Reached only for a folder this call made. An existing folder with the wrong mode is
            // refused below, not repaired.
            refuse(path, "cannot set mode 0700: " + errnoText(errno));
        }
        struct stat status {};
        if (::fstat(folder.get(), &status) != 0) {
            refuse(path, "cannot inspect: " + errnoText(errno));
        }
        if (!S_ISDIR(status.st_mode)) {
            refuse(path, "not a real directory");
        }
        // Compared with the effective uid, the same one getTmpDir uses for the /tmp name.
        if (status.st_uid != ::geteuid()) {
            refuse(path, "owned by another user");
        }
        // The mask includes the setuid, setgid and sticky bits, so 02700 or 01700 is refused as
        // well as 0755.
        if ((status.st_mode & 07777) != 0700) {
            refuse(path, "mode " + octal(status.st_mode & 07777) + " instead of 700");
        }
        // This component's descriptor becomes the parent for the next component, and the swap
        // closes the previous parent.
        parent = std::move(folder);
    }
    return path;
}

std::string getTmpDir() {
    return ensurePrivateFolder(
        stackFolderLocation(std::getenv("ORBELLE_STACK_DIR"), std::getenv("XDG_RUNTIME_DIR"), ::geteuid()));
}

std::string withoutTrailingSlash(std::string path) {
    if (!path.empty() && path.back() == '/') {
        path.pop_back();
    }
    return path;
}

// Double-checked locking: the acquire load is the fast path, and the mutex and the string are
// never freed, so the pointer returned stays valid. A throw from getTmpDir leaves the cache empty,
// and a later call tries again.
const char* unix_domain_socket_root() {
    static std::mutex* mutex = new std::mutex();
    static std::atomic<const std::string*> cache{nullptr};
    const std::string* root = cache.load(std::memory_order_acquire);
    if (root == nullptr) {
        std::lock_guard lock(*mutex);
        root = cache.load(std::memory_order_relaxed);
        if (root == nullptr) {
            const std::string folder = getTmpDir();
            TPLOGD("unix_domain_socket_root getTmpDir=[%s]", folder.c_str());
            // Kept for the life of the process: callers hold on to the pointer.
            root = new std::string(withoutTrailingSlash(folder));
            cache.store(root, std::memory_order_release);
        }
    }
    // Logged at info level on every call, not only the first.
    TPLOGI("unix_domain_socket_root ret=[%s]", root->c_str());
    return root->c_str();
}

bool fitsUnixSocketPath(std::string_view path) {
    // The size must stay below sun_path's size to leave room for the terminating zero. An empty
    // path is rejected.
    return !path.empty() && path.size() < sizeof(sockaddr_un::sun_path);
}

} // namespace tideplay
