// Fuzz entry of the local web server's request rules: the request path
// (as the library decoded it) and the Range header, for a file size.
//
// Input: 8 bytes of file size, then the path, a line feed and the Range
// value. Invariants: a served path has only plain segments and its encoded
// form leads back to it; a part lies inside the file; an unsatisfiable
// range names the size; the whole file is the whole size.

#include "tests/fuzz/FuzzTargets.h"

#include "streaming/ByteRange.h"
#include "streaming/ServedPath.h"

#include <cstring>
#include <string>

namespace orbellefuzz {

namespace {

using orbelle::streaming::ByteRange;
using orbelle::streaming::ServedPath;

int hexValue(char c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    return -1;
}

// What the server's HTTP library makes of an encoded path.
std::string percentDecoded(const std::string& encoded) {
    std::string out;
    for (size_t i = 0; i < encoded.size(); ++i) {
        if (encoded[i] == '%') {
            require(i + 2 < encoded.size() && hexValue(encoded[i + 1]) >= 0 && hexValue(encoded[i + 2]) >= 0);
            out += static_cast<char>(hexValue(encoded[i + 1]) * 16 + hexValue(encoded[i + 2]));
            i += 2;
        } else {
            out += encoded[i];
        }
    }
    return out;
}

void checkPath(const std::string& path) {
    const auto served = ServedPath::fromRequestPath(path);
    if (!served) {
        return;
    }
    require(!served->segments.empty());
    for (const std::string& segment : served->segments) {
        require(!segment.empty() && segment.front() != '.');
        require(segment.find_first_of(std::string("/\\\0", 3)) == std::string::npos);
    }
    const std::string encoded = served->encodedRequestPath();
    require(encoded.find_first_of(std::string(" ?#\\\0", 5)) == std::string::npos);
    const std::string decoded = percentDecoded(encoded);
    require(decoded == path);
    const auto again = ServedPath::fromRequestPath(decoded);
    require(again && again->root == served->root && again->segments == served->segments);
}

void checkRange(const std::string& header, uint64_t size) {
    const auto range = ByteRange::forRequest(header, size);
    switch (range.kind) {
    case ByteRange::Kind::Whole:
        require(range.length(size) == size && range.contentRange(size).empty());
        break;
    case ByteRange::Kind::Part:
        require(range.first <= range.last && range.last < size);
        require(range.length(size) == range.last - range.first + 1);
        break;
    case ByteRange::Kind::Unsatisfiable:
        require(range.length(size) == 0 && range.contentRange(size) == "bytes */" + std::to_string(size));
        break;
    }
}

} // namespace

void webRequest(const uint8_t* data, size_t size) {
    uint64_t fileSize = 0;
    const size_t sizeBytes = std::min(size, sizeof fileSize);
    std::memcpy(&fileSize, data, sizeBytes);
    const std::string rest(reinterpret_cast<const char*>(data) + sizeBytes, size - sizeBytes);
    const size_t newline = rest.find('\n');
    checkPath(rest.substr(0, newline));
    checkRange(newline == std::string::npos ? std::string() : rest.substr(newline + 1), fileSize);
}

std::vector<std::string> webRequestSeeds() {
    const auto seed = [](uint64_t fileSize, const std::string& path, const std::string& range) {
        std::string out(reinterpret_cast<const char*>(&fileSize), sizeof fileSize);
        return out + path + "\n" + range;
    };
    return {
        seed(1000, "/videos/cache/A1B2.mp4", "bytes=0-1"),
        seed(1000, "/blob.m3u8", "bytes=999-2000"),
        seed(0, "/tmp/picked/My Song?.mp3", "bytes=-10"),
        seed(uint64_t{2} << 30, "/handed/0123456789abcdef0123456789abcdef/a b.mov", "bytes=2147483640-"),
        seed(1000, "/tmp/../etc/passwd", "bytes=0-1,5-9"),
    };
}

} // namespace orbellefuzz
