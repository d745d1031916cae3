#include "localmedia/CastRequest.h"

#include "sdk/cpp/base/stringex.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <array>
#include <cctype>

namespace orbelle::localmedia {

using tidelink::base::hexValue;

bool CastRequest::isImageAddress(std::string_view address) {
    std::string text(address);
    // Lower-casing first makes "IMG.JPEG" match "jpeg"; the suffix test needs no dot, so any
    // address ending in those letters counts.
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
    static constexpr std::array<std::string_view, 6> kEndings = {"jpg", "jpeg", "png", "gif", "heic", "heif"};
    return std::any_of(kEndings.begin(), kEndings.end(), [&](std::string_view end) { return text.ends_with(end); });
}

std::optional<std::string> CastRequest::itemId(std::string_view address) {
    const size_t equals = address.find('=');
    if (equals == std::string_view::npos)
        return std::nullopt;
    std::string_view id = address.substr(equals + 1);
    // Example: "view?id=abc_1&x=2" gives "abc_1"; without a "&" the id runs to the end.
    id = id.substr(0, id.find('&'));
    if (id.empty() || id.size() > 64)
        return std::nullopt;
    // Only letters, digits, "_" and "-" pass, so the id cannot bring "/" or "." into a file name.
    const bool safe = std::all_of(id.begin(), id.end(), [](char c) {
        return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '-';
    });
    if (!safe)
        return std::nullopt;
    return std::string(id);
}

std::string CastRequest::fileUrlOf(const std::string& path) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string url = "file://";
    for (unsigned char c : path) {
        if (std::isalnum(c) || c == '/' || c == '-' || c == '_' || c == '.' || c == '~') {
            url.push_back(static_cast<char>(c));
        } else {
            url.push_back('%');
            url.push_back(kHex[c >> 4]);
            url.push_back(kHex[c & 0xf]);
        }
    }
    return url;
}

std::optional<std::string> CastRequest::pathOfFileUrl(std::string_view address) {
    constexpr std::string_view kScheme = "file://";
    if (!address.starts_with(kScheme))
        return std::nullopt;
    std::string_view rest = address.substr(kScheme.size());
    // "file://localhost/..." names this machine too.
    if (rest.starts_with("localhost/"))
        rest.remove_prefix(std::string_view("localhost").size());
    if (!rest.starts_with("/"))
        return std::nullopt;
    std::string path;
    for (size_t i = 0; i < rest.size(); ++i) {
        if (rest[i] == '%') {
            // A "%" needs two hex digits after it; a short or non-hex escape rejects the whole
            // address.
            const int high = i + 2 < rest.size() ? hexValue(rest[i + 1]) : -1;
            const int low = i + 2 < rest.size() ? hexValue(rest[i + 2]) : -1;
            if (high < 0 || low < 0)
                return std::nullopt;
            const char decoded = static_cast<char>(high * 16 + low);
            // A decoded NUL is refused because a C string would end there and name a different
            // path.
            if (decoded == '\0')
                return std::nullopt;
            path.push_back(decoded);
            i += 2;
        } else if (rest[i] == '?' || rest[i] == '#') {
            break;
        } else {
            path.push_back(rest[i]);
        }
    }
    return path;
}

std::optional<std::string> CastRequest::preparedName(const std::string& address) {
    const auto id = itemId(address);
    if (!id)
        return std::nullopt;
    // Example: "?id=clip7&f=x.png" ends in "png" and gives "clip7.jpg", while "?id=clip7" gives
    // "clip7.mp4".
    return *id + (isImageAddress(address) ? ".jpg" : ".mp4");
}

CastRequest CastRequest::make(CastKind kind, const std::string& address, std::string servedPath,
                              const std::optional<Track>& track) {
    CastRequest request;
    request.isImage = isImageAddress(address);
    request.servedPath = std::move(servedPath);
    nlohmann::json metadata = nlohmann::json::object();
    // An image address gets the photo metadata whatever the kind says.
    if (request.isImage) {
        metadata = {{"title", "Photos"}, {"description", address}, {"noreplay", true}};
    } else {
        switch (kind) {
        case CastKind::PhotoAsset:
        case CastKind::LibraryVideo:
            metadata = {{"title", "Videos"}, {"description", address}, {"noreplay", true}};
            break;
        case CastKind::File:
            metadata = {{"title", "Files"}, {"description", "Test"}, {"noreplay", true}};
            break;
        case CastKind::LibraryMusic:
            // A missing or empty tag falls back to "Music" for the title and to the address for
            // the description.
            metadata = {{"title", track && !track->title.empty() ? track->title : "Music"},
                        {"description", track && !track->artist.empty() ? track->artist : address}};
            break;
        }
    }
    // An indent of -1 gives one-line JSON, and non-ASCII is kept as UTF-8. Invalid UTF-8 is
    // replaced instead of throwing.
    request.metadataJson = metadata.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    return request;
}

} // namespace orbelle::localmedia
