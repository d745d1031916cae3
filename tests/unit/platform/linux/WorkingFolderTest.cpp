/*
 * Tests where the stack's private working folder goes and how it is made and checked.
 * stackFolderLocation is pure, taking the override, runtime folder and user id as arguments.
 * ensurePrivateFolder creates or validates each component under a real temporary base. getTmpDir
 * and unix_domain_socket_root read the process environment, so their test saves and restores
 * XDG_RUNTIME_DIR. Two small path-text helpers are checked last.
 */
#include "platform/linux/WorkingFolder.h"

#include "sdk/cpp/base/Exception.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

using tideplay::PrivateFolderLocation;
using tideplay::ensurePrivateFolder;
using tideplay::fitsUnixSocketPath;
using tideplay::getTmpDir;
using tideplay::stackFolderLocation;
using tideplay::unix_domain_socket_root;
using tideplay::withoutTrailingSlash;
using tidelink::base::Exception;

namespace fs = std::filesystem;

namespace {

using TemporaryFolder = orbelletest::TempFolder;

// lstat reports on a symbolic link itself rather than its target, and the mask keeps permission,
// setuid, setgid and sticky bits while dropping the file type.
unsigned modeOf(const std::string& path) {
    struct stat status {};
    ::lstat(path.c_str(), &status);
    return status.st_mode & 07777;
}

} // namespace

// A non-empty override is split into parent and last component after dropping one trailing slash.
// Otherwise, an absolute runtime folder gets a fixed two-level folder below it. A relative or
// absent runtime folder falls back to /tmp, with a first level that carries the uid.
TEST(WorkingFolderTest, LocationFollowsTheOverrideThenTheRuntimeFolder) {
    struct Case {
        const char* override;
        const char* runtime;
        PrivateFolderLocation expected;
    };
    const Case cases[] = {
        {"/srv/stack", "/run/user/1000", {"/srv", {"stack"}}},
        {"/srv/stack/", nullptr, {"/srv", {"stack"}}},
        {"", "/run/user/1000", {"/run/user/1000", {"orbelle", "tidelink"}}},
        {nullptr, "/run/user/1000", {"/run/user/1000", {"orbelle", "tidelink"}}},
        {nullptr, "relative/run", {"/tmp", {"orbelle-1000", "tidelink"}}},
        {nullptr, nullptr, {"/tmp", {"orbelle-1000", "tidelink"}}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(stackFolderLocation(c.override, c.runtime, 1000), c.expected)
            << (c.override ? c.override : "(none)") << " " << (c.runtime ? c.runtime : "(none)");
    }
    // path() joins base and components with slashes; the uid appears only in the /tmp fallback.
    EXPECT_EQ(stackFolderLocation(nullptr, "/run/user/0", 0).path(), "/run/user/0/orbelle/tidelink");
}

// Under umask 0277 a fresh folder would be 0500, without write permission, yet both levels come
// out 0700, so the mode does not come from the umask. The old umask is restored at once because it
// is process-wide.
TEST(WorkingFolderTest, FoldersAreMadePrivateEvenUnderAWideUmask) {
    TemporaryFolder base;
    const mode_t previous = ::umask(0277);
    const std::string path = ensurePrivateFolder({base.path(), {"orbelle-1000", "tidelink"}});
    ::umask(previous);
    EXPECT_EQ(path, base.path() + "/orbelle-1000/tidelink");
    EXPECT_EQ(modeOf(base.path() + "/orbelle-1000"), 0700u);
    EXPECT_EQ(modeOf(path), 0700u);
    // A second call accepts what the first one made.
    EXPECT_EQ(ensurePrivateFolder({base.path(), {"orbelle-1000", "tidelink"}}), path);
}

// Each case plants something at the first component before the call. A folder others may read or
// write is refused with its octal mode in the message, and a symbolic link or plain file is
// refused as not a real directory. In every case the inner folder is never created.
TEST(WorkingFolderTest, FoldersThatAreNotPrivateAreRefused) {
    struct Case {
        const char* what;
        std::function<void(const std::string& folder)> plant;
        const char* reason;
    };
    // A private folder of ours: only the link itself is wrong.
    TemporaryFolder target;
    const std::string elsewhere = target.path();
    const Case cases[] = {
        {"a folder others may read", [](const std::string& f) { fs::create_directory(f); ::chmod(f.c_str(), 0755); },
         "mode 755"},
        {"a folder others may write", [](const std::string& f) { fs::create_directory(f); ::chmod(f.c_str(), 0777); },
         "mode 777"},
        {"a symbolic link to a real folder", [&](const std::string& f) { fs::create_directory_symlink(elsewhere, f); },
         "not a real directory"},
        {"a plain file", [](const std::string& f) { std::ofstream(f) << "x"; }, "not a real directory"},
    };
    for (const Case& c : cases) {
        TemporaryFolder base;
        // A fresh base per case keeps one planted entry from affecting the next.
        c.plant(base.path() + "/orbelle-1000");
        try {
            ensurePrivateFolder({base.path(), {"orbelle-1000", "tidelink"}});
            ADD_FAILURE() << c.what << " was accepted";
        } catch (const Exception& e) {
            EXPECT_NE(std::string(e.what()).find(c.reason), std::string::npos) << c.what << ": " << e.what();
        }
        EXPECT_FALSE(fs::exists(base.path() + "/orbelle-1000/tidelink")) << c.what;
    }
}

// Ownership is checked as well as mode: a 0700 folder owned by uid 65534 is refused. Only root can
// give a folder to another user, so otherwise the test is skipped.
TEST(WorkingFolderTest, AFolderOfAnotherUserIsRefused) {
    if (::geteuid() != 0) {
        GTEST_SKIP() << "needs root to give a folder to another user";
    }
    TemporaryFolder base;
    const std::string planted = base.path() + "/orbelle-1000";
    fs::create_directory(planted);
    ::chmod(planted.c_str(), 0700);
    ASSERT_EQ(::chown(planted.c_str(), 65534, 65534), 0);
    EXPECT_THROW(ensurePrivateFolder({base.path(), {"orbelle-1000", "tidelink"}}), Exception);
}

// getTmpDir applies the location rules to the live environment and creates the folder, as the 0700
// mode of the override shows. ORBELLE_STACK_DIR is unset first so the runtime-folder branch is
// taken.
TEST(WorkingFolderTest, GetTmpDirHonoursTheEnvironment) {
    // The run's own runtime folder comes back at the end, so later tests
    // stay inside it.
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    const std::optional<std::string> savedRuntime = runtime ? std::optional<std::string>(runtime) : std::nullopt;
    TemporaryFolder base;
    ::setenv("XDG_RUNTIME_DIR", base.path().c_str(), 1);
    ::unsetenv("ORBELLE_STACK_DIR");
    EXPECT_EQ(getTmpDir(), base.path() + "/orbelle/tidelink");
    const std::string override = base.path() + "/stack";
    ::setenv("ORBELLE_STACK_DIR", override.c_str(), 1);
    EXPECT_EQ(getTmpDir(), override);
    EXPECT_EQ(modeOf(override), 0700u);

    // The socket root is found once and kept, whatever the environment says later.
    EXPECT_STREQ(unix_domain_socket_root(), override.c_str());
    ::setenv("ORBELLE_STACK_DIR", (base.path() + "/other").c_str(), 1);
    EXPECT_STREQ(unix_domain_socket_root(), override.c_str());
    ::unsetenv("ORBELLE_STACK_DIR");
    if (savedRuntime) {
        ::setenv("XDG_RUNTIME_DIR", savedRuntime->c_str(), 1);
    } else {
        ::unsetenv("XDG_RUNTIME_DIR");
    }
}

// Each call removes one slash, so a doubled slash leaves one behind; the empty string stays empty.
TEST(WorkingFolderTest, OneTrailingSlashAtMostIsRemoved) {
    EXPECT_EQ(withoutTrailingSlash("/run/a//"), "/run/a/");
    EXPECT_EQ(withoutTrailingSlash("/run/a/"), "/run/a");
    EXPECT_EQ(withoutTrailingSlash("/run/a"), "/run/a");
    EXPECT_EQ(withoutTrailingSlash(""), "");
}

// sun_path in sockaddr_un holds 108 bytes including the terminating NUL, so 107 characters is the
// longest accepted path; an empty path is refused too.
TEST(WorkingFolderTest, SocketPathsMustFitTheAddress) {
    EXPECT_TRUE(fitsUnixSocketPath(std::string(107, 'a')));
    EXPECT_FALSE(fitsUnixSocketPath(std::string(108, 'a')));
    EXPECT_FALSE(fitsUnixSocketPath(""));
}
