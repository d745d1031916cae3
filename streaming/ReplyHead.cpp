/*
 * Builds the HTTP/1.1 heads the proxy writes to the TV from an UpstreamReply. relayed and
 * rewrittenPlaylist both go through head, which picks its lines by status, content type and two
 * switches. Each head it builds ends with "Access-Control-Allow-Origin: *" and "Connection:
 * close"; refusal adds an empty Content-Length.
 */
#include "streaming/ReplyHead.h"

#include "streaming/HttpText.h"

#include <array>
#include <charconv>
#include <utility>

namespace orbelle::streaming {

namespace {

std::string number(int64_t value) {
    // 24 bytes hold any int64_t in decimal (at most 20 characters with the sign), so the error is
    // ignored.
    char text[24];
    auto [end, error] = std::to_chars(text, text + sizeof text, value);
    (void)error;
    return std::string(text, end);
}

std::string head(const UpstreamReply& reply, long status, bool withRanges, bool withLength) {
    std::string text = "HTTP/1.1 " + number(status) + " " + std::string(ReplyHead::reasonPhrase(status)) + "\r\n";
    std::string type = reply.contentType ? ReplyHead::mimeType(*reply.contentType) : std::string();
    // No Content-Type line is sent when the type is missing, empty or application/octet-stream.
    if (!type.empty() && type != "application/octet-stream") {
        text += "Content-Type: " + type + "\r\n";
    }
    if (withRanges && reply.acceptRanges) {
        text += "Accept-Ranges: " + *reply.acceptRanges + "\r\n";
    }
    if (withRanges && reply.contentRange) {
        text += "Content-Range: " + *reply.contentRange + "\r\n";
    }
    // A length is sent only for a type containing "video/", and never when the origin gave none
    // (-1).
    if (withLength && type.find("video/") != std::string::npos && reply.contentLength >= 0) {
        text += "Content-Length: " + number(reply.contentLength) + "\r\n";
    }
    text += "Access-Control-Allow-Origin: *\r\nConnection: close\r\n\r\n";
    return text;
}

} // namespace

std::string ReplyHead::relayed(const UpstreamReply& reply) { return head(reply, reply.status, true, true); }

std::string ReplyHead::rewrittenPlaylist(const UpstreamReply& reply) {
    // Content-Range "bytes 0-499/1234" gives 200 with neither range line, while "bytes
    // 500-999/1234" keeps 206 and its Content-Range. Neither sends a length.
    if (reply.status == 206 && startsAtFirstByte(reply)) {
        return head(reply, 200, false, false);
    }
    return head(reply, reply.status, true, false);
}

std::string ReplyHead::refusal(long status) {
    return "HTTP/1.1 " + number(status) + " " + std::string(reasonPhrase(status)) +
           "\r\nAccess-Control-Allow-Origin: *\r\nConnection: close\r\nContent-Length: 0\r\n\r\n";
}

std::string ReplyHead::mimeType(std::string_view contentType) {
    // For example, " Video/MP4 ; codecs=x" becomes "video/mp4".
    std::string type(trimmedOfSpaces(contentType.substr(0, contentType.find(';'))));
    for (char& c : type) {
        if (c >= 'A' && c <= 'Z') {
            c = static_cast<char>(c - 'A' + 'a');
        }
    }
    return type;
}

bool ReplyHead::startsAtFirstByte(const UpstreamReply& reply) {
    // Any status other than 206 counts as starting at the first byte.
    if (reply.status != 206) {
        return true;
    }
    // A 206 without a Content-Range is not taken to start there.
    return reply.contentRange && trimmedOfSpaces(*reply.contentRange).starts_with("bytes 0-");
}

std::string_view ReplyHead::reasonPhrase(long status) {
    static constexpr std::array<std::pair<long, std::string_view>, 41> kReasons{{
        {100, "Continue"}, {101, "Switching Protocols"}, {200, "OK"}, {201, "Created"}, {202, "Accepted"},
        {203, "Non-Authoritative Information"}, {204, "No Content"}, {205, "Reset Content"},
        {206, "Partial Content"}, {300, "Multiple Choices"}, {301, "Moved Permanently"}, {302, "Found"},
        {303, "See Other"}, {304, "Not Modified"}, {307, "Temporary Redirect"}, {308, "Permanent Redirect"},
        {400, "Bad Request"}, {401, "Unauthorized"}, {402, "Payment Required"}, {403, "Forbidden"},
        {404, "Not Found"}, {405, "Method Not Allowed"}, {406, "Not Acceptable"},
        {407, "Proxy Authentication Required"}, {408, "Request Timeout"}, {409, "Conflict"}, {410, "Gone"},
        {411, "Length Required"}, {412, "Precondition Failed"}, {413, "Content Too Large"},
        {414, "URI Too Long"}, {415, "Unsupported Media Type"}, {416, "Range Not Satisfiable"},
        {417, "Expectation Failed"}, {429, "Too Many Requests"}, {500, "Internal Server Error"},
        {501, "Not Implemented"}, {502, "Bad Gateway"}, {503, "Service Unavailable"}, {504, "Gateway Timeout"},
        {505, "HTTP Version Not Supported"},
    }};
    // A linear search over the table; a status not listed gives "Unknown".
    for (const auto& [code, text] : kReasons) {
        if (code == status) {
            return text;
        }
    }
    return "Unknown";
}

} // namespace orbelle::streaming
