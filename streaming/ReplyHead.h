#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace orbelle::streaming {

// What the origin's final reply said, as far as the TV's head needs it.
struct UpstreamReply {
    long status = 0;
    std::optional<std::string> contentType;   // raw header value
    std::optional<std::string> acceptRanges;
    std::optional<std::string> contentRange;
    int64_t contentLength = -1;               // -1: unknown
};

// The reply heads the proxy writes to the TV: its own, never the origin's.
class ReplyHead {
public:
    // The origin's status, type, ranges and, for video, length.
    static std::string relayed(const UpstreamReply& reply);
    // A playlist the proxy rewrote: no length; one fetched from its first
    // byte is whole, so a 206 becomes 200 without range lines.
    static std::string rewrittenPlaylist(const UpstreamReply& reply);
    // 403 or 503 with an empty body.
    static std::string refusal(long status);

    // The type without parameters, lower case, as a URL loader reports it.
    static std::string mimeType(std::string_view contentType);
    // A 206 whose range starts at the first byte (or no 206 at all).
    static bool startsAtFirstByte(const UpstreamReply& reply);
    static std::string_view reasonPhrase(long status);
};

} // namespace orbelle::streaming
