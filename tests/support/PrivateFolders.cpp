/*
 * Gives the test program one private folder, or reuses the one a parent program passed down in
 * kVariable. When it makes a new one, it creates a 0700 subfolder for HOME, each XDG variable and
 * TMPDIR, and points each variable at its subfolder. It may copy in a GStreamer registry, then
 * publishes the path in kVariable so that children reuse it. Only the instance that made the
 * folder removes it.
 */
#include "support/PrivateFolders.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <sys/stat.h>
#include <system_error>

namespace orbelletest {

namespace {

void makeFolder(const std::string& path) {
    // Any failure throws, and construction stops before the later variables are set.
    if (::mkdir(path.c_str(), 0700) != 0) {
        throw std::runtime_error("cannot make " + path);
    }
}

} // namespace

PrivateFolders::PrivateFolders() {
    // An empty value counts as unset, so a new folder is made.
    if (const char* inherited = std::getenv(kVariable); inherited && *inherited) {
        path_ = inherited;
        return;
    }
    const char* base = std::getenv("TMPDIR");
    // A relative or unset TMPDIR falls back to /tmp. mkdtemp rewrites the X's in place, which is
    // why pattern.data() must be writable.
    std::string pattern = std::string(base && base[0] == '/' ? base : "/tmp") + "/orbelle-test-XXXXXX";
    if (!::mkdtemp(pattern.data())) {
        throw std::runtime_error("mkdtemp failed");
    }
    path_ = pattern;
    owned_ = true;
    const struct {
        const char* variable;
        const char* folder;
    } folders[] = {
        {"HOME", "home"},           {"XDG_CONFIG_HOME", "config"}, {"XDG_DATA_HOME", "data"},
        {"XDG_CACHE_HOME", "cache"}, {"XDG_STATE_HOME", "state"},  {"XDG_RUNTIME_DIR", "run"},
        {"TMPDIR", "tmp"},
    };
    for (const auto& entry : folders) {
        const std::string folder = path_ + "/" + entry.folder;
        makeFolder(folder);
        ::setenv(entry.variable, folder.c_str(), 1);
    }
    // The build's GStreamer registry, when the test names it: a fresh cache
    // would cost a scan of every plugin.
    if (const char* registry = std::getenv("ORBELLE_GST_REGISTRY"); registry && *registry) {
        std::error_code ignored;
        if (std::filesystem::is_directory(registry, ignored)) {
            // This copy overload throws on failure, unlike the is_directory check above.
            std::filesystem::copy(registry, path_ + "/cache/gstreamer-1.0", std::filesystem::copy_options::recursive);
        }
    }
    // An override from the caller's shell would lead the stack outside.
    ::unsetenv("ORBELLE_STACK_DIR");
    ::setenv(kVariable, path_.c_str(), 1);
}

PrivateFolders::~PrivateFolders() {
    // An inherited folder belongs to the parent and is never removed here.
    if (owned_) {
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
}

} // namespace orbelletest
