#include "ui/browser/found/PlaylistCapture.h"

#include "app/base/AppLog.h"
#include "sdk/cpp/base/AddressSplit.h"
#include "streaming/PlaylistLines.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <fcntl.h>
#include <sys/mman.h>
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

// A sealed file in memory holding the text: nothing on disk, and what the
// web server serves from it cannot change under a reader. -1 (logged) when
// it cannot be made.
int memoryFile(std::string_view name, std::string_view text) {
    const int fd = ::memfd_create(std::string(name).c_str(), MFD_CLOEXEC | MFD_ALLOW_SEALING);
    if (fd < 0) {
        APPLOGE("cannot keep %.*s: %s", static_cast<int>(name.size()), name.data(), std::strerror(errno));
        return -1;
    }
    if (!writeAll(fd, text) ||
        ::fcntl(fd, F_ADD_SEALS, F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_WRITE | F_SEAL_SEAL) != 0) {
        APPLOGE("cannot keep %.*s: %s", static_cast<int>(name.size()), name.data(), std::strerror(errno));
        ::close(fd);
        return -1;
    }
    return fd;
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

PlaylistCapture::PlaylistCapture(Server server, Clock clock)
    : server_(std::move(server)), clock_(std::move(clock)) {}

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
    // What the leases serve stays theirs; their ends need nothing kept here.
    kept_.clear();
}

PlaylistCapture::Kept* PlaylistCapture::keptFor(File file, std::string_view source, std::string_view text) {
    for (Kept& each : kept_) {
        if (each.file != file || each.source != source)
            continue;
        // A text no source named is fixed once cast: another one is named
        // anew.
        if (source.empty() && *each.leases > 0 && each.text != text)
            continue;
        return &each;
    }
    return nullptr;
}

std::optional<std::string> PlaylistCapture::capture(File file, std::string_view pageText, std::string_view source) {
    // Served as the walk read it: a player that splits at LF alone would
    // join the lines around a lone CR into an address the walk never judged.
    std::string withLineFeeds;
    std::string_view text = pageText;
    if (pageText.find('\r') != std::string_view::npos) {
        withLineFeeds = streaming::PlaylistLines::withLineFeeds(pageText);
        text = withLineFeeds;
    }
    Kept* slot = keptFor(file, source, text);
    if (!slot) {
        auto servedPath = server_.newServedPath(std::string(fileName(file)));
        if (!servedPath)
            return std::nullopt;
        slot = &kept_.emplace_back();
        slot->file = file;
        slot->source = source;
        slot->servedPath = std::move(*servedPath);
    }
    if (text == slot->text && !slot->query.empty())
        return server_.urlFor(slot->servedPath, slot->query);
    const std::string query = timeQuery(clock_());
    auto address = server_.urlFor(slot->servedPath, query);
    if (!address)
        return std::nullopt;
    if (*slot->leases > 0) {
        // The TV re-reads a live playlist: the newer text of its source is
        // served in place of the one before, and that serving's extra stop
        // keeps the leases' count.
        const int fd = memoryFile(fileName(file), text);
        if (fd < 0 || !server_.serveAt(slot->servedPath, fd))
            return std::nullopt;
        server_.stopServing(slot->servedPath);
    }
    slot->text = text;
    slot->query = query;
    // Only the newest is listed: the others of the file are kept while a
    // lease serves them.
    kept_.remove_if([slot](const Kept& each) { return &each != slot && each.file == slot->file && *each.leases == 0; });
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
    const std::string_view path = pathOf(video.address);
    const auto slot = std::find_if(kept_.begin(), kept_.end(), [&](const Kept& each) {
        return each.file == file && !each.query.empty() && each.servedPath == path;
    });
    if (slot == kept_.end())
        return {};
    const int fd = memoryFile(fileName(file), slot->text);
    if (fd < 0 || !server_.serveAt(slot->servedPath, fd))
        return {};
    ++*slot->leases;
    return app::ServingLease([stop = server_.stopServing, served = slot->servedPath, leases = slot->leases] {
        --*leases;
        stop(served);
    });
}

} // namespace orbelle::ui
