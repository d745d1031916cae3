/*
 * Writes pictures from the application's resource bundle into files so other programs can read
 * them by path: the now-playing icon, where an installed copy is preferred, and the cast session's
 * splash picture. Both look the resource up under the bundle's base path, create the target
 * folder, and write the bytes with truncation. A resource missing from the bundle shows up as a
 * Glib::Error, which is logged.
 */
#include "ui/shell/BundledPictures.h"

#include "app/base/AppLog.h"
#include "app/base/Resources.h"
#include "app/cast/CastSession.h"

#include <giomm/resource.h>
#include <glibmm/convert.h>

#include <filesystem>
#include <fstream>

namespace orbelle::ui {
namespace {
constexpr char kLogTag[] = "shell";
constexpr char kNowPlayingIcon[] = "NowPlayingIcon.png";

// Copies a bundled resource into a file; false when it could not.
bool writeResource(const std::string& resource, const std::string& target) {
    // A name missing from the bundle throws Glib::Error, which is caught below and turned into
    // false.
    try {
        const auto bytes = Gio::Resource::lookup_data_global(std::string(app::Resources::kResourceBase) + "/" + resource);
        gsize size = 0;
        const auto* data = static_cast<const char*>(bytes->get_data(size));
        std::error_code error;
        // A failure to create the folder is ignored here: the open below then fails, and the
        // stream state reports it.
        std::filesystem::create_directories(std::filesystem::path(target).parent_path(), error);
        std::ofstream out(target, std::ios::binary | std::ios::trunc);
        out.write(data, static_cast<std::streamsize>(size));
        // True only when the open and the write both left the stream good.
        return static_cast<bool>(out);
    } catch (const Glib::Error& error) {
        APPLOGW("%s missing from the bundle: %s", resource.c_str(), error.what());
        return false;
    }
}
} // namespace

// Returns an empty string when neither copy can be had or the path cannot become a URI.
std::string BundledPictures::nowPlayingIconUri(const std::string& folder) {
    std::string path = std::string(ORBELLE_INSTALLED_DATA_DIR) + "/" + kNowPlayingIcon;
    std::error_code error;
    if (!std::filesystem::is_regular_file(path, error)) {
        // Not installed (run from the build tree): the bundled copy.
        path = folder + "/" + kNowPlayingIcon;
        if (!writeResource(kNowPlayingIcon, path))
            return {};
    }
    try {
        return Glib::filename_to_uri(path);
    } catch (const Glib::Error&) {
        return {};
    }
}

// The target path is returned even when the lookup or the write failed; those cases are only
// logged, so the caller gets a path whether or not a file was written there.
std::string BundledPictures::writeSplash(const std::string& folder) {
    const std::string target = folder + "/" + app::CastSession::kSplashFile;
    try {
        const auto bytes = Gio::Resource::lookup_data_global(std::string(app::Resources::kResourceBase) + "/" +
                                                             app::CastSession::kSplashFile);
        gsize size = 0;
        const auto* data = static_cast<const char*>(bytes->get_data(size));
        std::error_code error;
        std::filesystem::create_directories(folder, error);
        std::ofstream out(target, std::ios::binary | std::ios::trunc);
        out.write(data, static_cast<std::streamsize>(size));
        if (!out)
            APPLOGW("splash picture not written to %s", target.c_str());
    } catch (const Glib::Error& error) {
        APPLOGW("splash picture missing from the bundle: %s", error.what());
    }
    return target;
}

} // namespace orbelle::ui
