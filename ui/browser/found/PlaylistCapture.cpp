#include "ui/browser/found/PlaylistCapture.h"

#include "app/base/AppLog.h"

#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace orbelle::ui {
namespace {

constexpr char kLogTag[] = "PlaylistCapture";

bool writeAll(int fd, std::string_view text) {
    while (!text.empty()) {
        const ssize_t written = ::write(fd, text.data(), text.size());
        if (written < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        text.remove_prefix(static_cast<std::size_t>(written));
    }
    return true;
}

// Temporary file + rename in the same folder; the file is readable by the
// web server's process, which is ours.
bool replaceFile(const std::string& folder, std::string_view name, std::string_view text) {
    const std::string target = folder + "/" + std::string(name);
    std::string temporary = folder + "/." + std::string(name) + ".XXXXXX";
    const int fd = ::mkstemp(temporary.data());
    if (fd < 0) {
        APPLOGE("cannot create a file for %s: %s", target.c_str(), std::strerror(errno));
        return false;
    }
    const bool written = writeAll(fd, text);
    const int savedErrno = errno;
    const bool closed = ::close(fd) == 0;
    if (!written || !closed || ::rename(temporary.c_str(), target.c_str()) != 0) {
        APPLOGE("cannot write %s: %s", target.c_str(), std::strerror(written && closed ? errno : savedErrno));
        ::unlink(temporary.c_str());
        return false;
    }
    return true;
}

} // namespace

PlaylistCapture::PlaylistCapture(std::string documentsFolder, UrlFor urlFor, Clock clock)
    : documentsFolder_(std::move(documentsFolder)), urlFor_(std::move(urlFor)), clock_(std::move(clock)) {}

std::string_view PlaylistCapture::fileName(File file) {
    switch (file) {
    case File::Blob:
        return "blob.m3u8";
    case File::Data:
        return "data.m3u8";
    }
    return {};
}

std::string PlaylistCapture::timeQuery(std::chrono::system_clock::time_point time) {
    const double seconds = std::chrono::duration<double>(time.time_since_epoch()).count();
    char digits[64];
    const auto printed = std::to_chars(digits, digits + sizeof digits, seconds, std::chars_format::fixed, 6);
    return std::string(digits, printed.ptr);
}

std::optional<std::string> PlaylistCapture::capture(File file, std::string_view text) const {
    const std::string_view name = fileName(file);
    auto address = urlFor_("/" + std::string(name), timeQuery(clock_()));
    if (!address)
        return std::nullopt;
    if (!replaceFile(documentsFolder_, name, text))
        return std::nullopt;
    return address;
}

} // namespace orbelle::ui
