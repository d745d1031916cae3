#pragma once

// The stack's private working folder: it holds the unix sockets of the
// registrar and the token service and the unencrypted TLS key, so it is
// made 0700 and refused unless it is a real directory of ours with exactly
// that mode.

#include <string>
#include <string_view>
#include <vector>

namespace tideplay {

// Where the folder goes: an existing base folder that is taken as it is,
// and the folders below it that we make and check ourselves.
struct PrivateFolderLocation {
    std::string base;
    std::vector<std::string> components;

    std::string path() const;
    bool operator==(const PrivateFolderLocation&) const = default;
};

// ORBELLE_STACK_DIR when set; else $XDG_RUNTIME_DIR/orbelle/tidelink when
// that is an absolute path; else /tmp/orbelle-<uid>/tidelink.
PrivateFolderLocation stackFolderLocation(const char* stackDirOverride, const char* xdgRuntimeDir, unsigned uid);

// Makes each missing component 0700 and checks every component without
// following symbolic links: a directory, owned by the effective user, mode
// 0700. Returns the path. Throws Exception naming the folder and the reason.
std::string ensurePrivateFolder(const PrivateFolderLocation& location);

// The stack's working folder, made and checked at each call. Throws
// Exception when it is refused.
std::string getTmpDir();

// The working folder without its trailing "/", found on the first call and
// kept for the life of the process.
const char* unix_domain_socket_root();

// Removes one trailing "/" at most.
std::string withoutTrailingSlash(std::string path);

// A unix socket path must fit sockaddr_un with its terminating zero.
bool fitsUnixSocketPath(std::string_view path);

} // namespace tideplay
