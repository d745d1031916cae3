/*
 * Maps a request path to a file the local server may serve, and back again. fromRequestPath
 * accepts "/tmp/<name>" or "/handed/<token>/<name>" when every segment is a plain name.
 * encodedRequestPath rebuilds such a path with each segment percent-encoded.
 */
#include "streaming/ServedPath.h"

#include <algorithm>

namespace orbelle::streaming {

namespace {

constexpr std::string_view kTmpFolder = "tmp";
constexpr std::string_view kHandedFolder = "handed";

// Every segment is a plain name: an empty one ("//", a trailing "/"), "." and
// ".." (also as they arrive from "%2e%2e"), hidden names, a backslash and
// NUL are refused outright.
std::optional<std::vector<std::string>> plainSegments(std::string_view path) {
    // The path must start with "/", and a NUL or backslash anywhere in it refuses the whole path.
    if (path.empty() || path.front() != '/' || path.find('\0') != std::string_view::npos ||
        path.find('\\') != std::string_view::npos) {
        return std::nullopt;
    }
    std::vector<std::string> segments;
    size_t start = 1;
    while (true) {
        const size_t end = std::min(path.find('/', start), path.size());
        const std::string_view segment = path.substr(start, end - start);
        // For example, "/tmp/a.png" gives ["tmp", "a.png"], while "/tmp/" fails at its empty last
        // segment.
        if (segment.empty() || segment.front() == '.') {
            return std::nullopt;
        }
        segments.emplace_back(segment);
        if (end == path.size()) {
            return segments;
        }
        start = end + 1;
    }
}

// 32 lower-case hex digits (HandedFiles' tokens).
bool isToken(std::string_view text) {
    // Upper-case hex digits are refused.
    return text.size() == 32 && std::all_of(text.begin(), text.end(), [](char c) {
               return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
           });
}

// These are RFC 3986's unreserved characters; every other byte gets escaped.
bool isUnreserved(unsigned char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
           c == '_' || c == '~';
}

void appendEncoded(std::string& out, std::string_view segment) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    for (const char ch : segment) {
        const auto c = static_cast<unsigned char>(ch);
        if (isUnreserved(c)) {
            out += ch;
        } else {
            out += '%';
            // Writes the high nibble, then the low, in upper-case hex, so a space becomes "%20".
            out += kHex[c >> 4];
            out += kHex[c & 0x0f];
        }
    }
}

} // namespace

std::optional<ServedPath> ServedPath::fromRequestPath(std::string_view path) {
    auto segments = plainSegments(path);
    if (!segments) {
        return std::nullopt;
    }
    // Not "/tmp/<folder>/<name>": nothing below the temporary folder's own
    // files is served by its name.
    if (segments->size() == 2 && (*segments)[0] == kTmpFolder) {
        segments->erase(segments->begin());
        return ServedPath{ServedRoot::Tmp, std::move(*segments)};
    }
    // The token stays alongside the name, so a Handed result holds two segments.
    if (segments->size() == 3 && (*segments)[0] == kHandedFolder && isToken((*segments)[1])) {
        segments->erase(segments->begin());
        return ServedPath{ServedRoot::Handed, std::move(*segments)};
    }
    return std::nullopt;
}

std::string ServedPath::encodedRequestPath() const {
    std::string out = "/";
    // For example, Tmp with segments ["a b.png"] gives "/tmp/a%20b.png".
    out += root == ServedRoot::Tmp ? kTmpFolder : kHandedFolder;
    for (const std::string& segment : segments) {
        out += '/';
        appendEncoded(out, segment);
    }
    return out;
}

} // namespace orbelle::streaming
