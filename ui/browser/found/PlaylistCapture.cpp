#include "ui/browser/found/PlaylistCapture.h"

#include "app/base/AppLog.h"
#include "sdk/cpp/base/AddressSplit.h"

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

// The path of an address, without its query or fragment.
std::string_view pathOf(std::string_view address) {
    const auto split = tidelink::base::AddressSplit::of(address);
    if (!split)
        return {};
    const std::string_view rest = address.substr(split->pathStart);
    return rest.substr(0, rest.find_first_of("?#"));
}

} // namespace

PlaylistCapture::PlaylistCapture(std::string documentsFolder, Server server, PageMessageLimits limits, Clock clock,
                                 Ticks ticks)
    : documentsFolder_(std::move(documentsFolder)), server_(std::move(server)),
      writeInterval_(limits.captureWriteInterval), clock_(std::move(clock)), ticks_(std::move(ticks)) {}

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

void PlaylistCapture::removeFiles(const std::string& documentsFolder) {
    for (const File file : {File::Blob, File::Data})
        ::unlink((documentsFolder + "/" + std::string(fileName(file))).c_str());
}

void PlaylistCapture::pageChanged() {
    for (Kept& each : kept_)
        each.servedPath.reset();
}

bool PlaylistCapture::write(File file) {
    Kept& slot = kept(file);
    if (!replaceFile(documentsFolder_, fileName(file), slot.text))
        return false;
    slot.written = true;
    slot.lastWrite = ticks_();
    return true;
}

std::optional<std::string> PlaylistCapture::capture(File file, std::string_view text) {
    Kept& slot = kept(file);
    if (!slot.servedPath)
        slot.servedPath = server_.newServedPath(std::string(fileName(file)));
    if (!slot.servedPath)
        return std::nullopt;
    if (text == slot.text && !slot.query.empty())
        return server_.urlFor(*slot.servedPath, slot.query);
    const std::string query = timeQuery(clock_());
    auto address = server_.urlFor(*slot.servedPath, query);
    if (!address)
        return std::nullopt;
    slot.text = text;
    slot.query = query;
    slot.written = false;
    const bool due = !slot.lastWrite || ticks_() - *slot.lastWrite >= writeInterval_;
    if (due && !write(file)) {
        // Taken again by the next capture, whatever its text.
        slot.query.clear();
        return std::nullopt;
    }
    return address;
}

app::ServingLease PlaylistCapture::serve(const app::FoundVideo& video) {
    File file = File::Blob;
    switch (video.kind) {
    case app::FoundVideo::Kind::Address:
        return {};
    case app::FoundVideo::Kind::TextPlaylist:
        file = File::Blob;
        break;
    case app::FoundVideo::Kind::DataPlaylist:
        file = File::Data;
        break;
    }
    Kept& slot = kept(file);
    if (!slot.servedPath || slot.query.empty() || pathOf(video.address) != *slot.servedPath)
        return {};
    if (!slot.written && !write(file))
        return {};
    const std::string path = documentsFolder_ + "/" + std::string(fileName(file));
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) {
        APPLOGE("cannot open %s: %s", path.c_str(), std::strerror(errno));
        return {};
    }
    if (!server_.serveAt(*slot.servedPath, fd))
        return {};
    return app::ServingLease([stop = server_.stopServing, served = *slot.servedPath] { stop(served); });
}

} // namespace orbelle::ui
