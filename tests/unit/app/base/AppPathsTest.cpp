/*
 * Checks AppPaths against a temporary HOME. fromEnvironment builds the settings, data, cache and
 * state paths from HOME and the XDG variables, and create() makes those folders private.
 * createPrivateFolder accepts and tightens only a real directory. An Environment object puts back
 * every variable a test changed when it goes out of scope.
 */
#include "app/base/AppPaths.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using orbelle::app::AppPaths;

namespace {

// Sets variables for one test and puts them back as they were.
class Environment {
public:
    // Puts back each saved value, or unsets a variable that was absent when first set here.
    ~Environment() {
        for (const auto& [name, value] : saved_) {
            if (value)
                ::setenv(name.c_str(), value->c_str(), 1);
            else
                ::unsetenv(name.c_str());
        }
    }
    // Saves the old value first; a null value unsets the variable.
    void set(const char* name, const char* value) {
        remember(name);
        if (value)
            ::setenv(name, value, 1);
        else
            ::unsetenv(name);
    }

private:
    void remember(const char* name) {
        const char* old = std::getenv(name);
        saved_.emplace_back(name, old ? std::optional<std::string>(old) : std::nullopt);
    }
    std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

// Returns the permission bits of the path itself, since lstat does not follow a symlink; it
// returns 0 when the call fails.
mode_t modeOf(const std::string& path) {
    struct stat info {};
    return ::lstat(path.c_str(), &info) == 0 ? info.st_mode & 0777 : 0;
}

// Only the absolute XDG_DATA_HOME is used. The relative config value, the unset cache value and
// the empty state value fall back to HOME/.config, HOME/.cache and HOME/.local/state.
TEST(AppPathsTest, FoldersFollowTheXdgVariablesAndIgnoreRelativeOnes) {
    orbelletest::TempFolder folder("orbelle-paths");
    Environment environment;
    environment.set("HOME", folder.path().c_str());
    environment.set("XDG_CONFIG_HOME", "relative/config");
    environment.set("XDG_DATA_HOME", (folder.path() + "/data").c_str());
    environment.set("XDG_CACHE_HOME", nullptr);
    environment.set("XDG_STATE_HOME", "");
    const AppPaths paths = AppPaths::fromEnvironment();
    EXPECT_EQ(paths.settingsFile(), folder.path() + "/.config/orbelle/settings.ini");
    EXPECT_EQ(paths.groupFile(), folder.path() + "/.config/orbelle/group.orbelle.ini");
    EXPECT_EQ(paths.documents(), folder.path() + "/data/orbelle/Documents");
    EXPECT_EQ(paths.inbox(), folder.path() + "/data/orbelle/Documents/Inbox");
    EXPECT_EQ(paths.tmp(), folder.path() + "/.cache/orbelle/tmp");
    EXPECT_EQ(paths.crashDump(), folder.path() + "/.local/state/orbelle/crash.dump");
    EXPECT_EQ(paths.crashReport(), folder.path() + "/data/orbelle/Documents/report.crash");
    ASSERT_TRUE(paths.create());
    for (const std::string& made : {paths.configDir(), paths.documents(), paths.tmp(), paths.stateDir()})
        EXPECT_EQ(modeOf(made), 0700u) << made;
}

// A symlink to a directory and a plain file are refused.
TEST(AppPathsTest, AnExistingFolderMustBeARealDirectoryOfOurs) {
    orbelletest::TempFolder folder("orbelle-paths");
    const std::string loose = folder.file("loose");
    // The mode is set explicitly, since what create_directory gives depends on the umask.
    std::filesystem::create_directory(loose);
    ::chmod(loose.c_str(), 0755);
    EXPECT_TRUE(AppPaths::createPrivateFolder(loose));
    EXPECT_EQ(modeOf(loose), 0700u);

    const std::string elsewhere = folder.file("elsewhere");
    std::filesystem::create_directory(elsewhere);
    std::filesystem::create_directory_symlink(elsewhere, folder.file("link"));
    EXPECT_FALSE(AppPaths::createPrivateFolder(folder.file("link")));

    const std::string file = folder.file("plain");
    ::close(::creat(file.c_str(), 0600));
    EXPECT_FALSE(AppPaths::createPrivateFolder(file));
}

} // namespace
