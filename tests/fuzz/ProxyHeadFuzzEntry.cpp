// Fuzz entry of the stream proxy's request head: the bytes a host on the
// LAN sends on a proxy connection, cut into CR LF lines within the proxy's
// limits and fed to the head parser as a connection does; then the target
// made absolute against the last one handed out and turned into the URL the
// proxy would fetch.
//
// Invariants: a line the parser takes ended with CR LF and is UTF-8 by ICU's
// rules too; a head is complete only after a request line, its target is
// not empty and has no blank, line break or NUL; the Range value has no
// line break and no blank around it; a URL to fetch is http or https with
// an origin, its logged form has no query, and the address the proxy would
// hand out for it leads back to it.

#include "tests/fuzz/FuzzTargets.h"

#include "AdBlocker/ListText.h"
#include "streaming/ProxyHeadParser.h"
#include "streaming/ProxyLimits.h"
#include "streaming/ProxyTarget.h"

#include <string>
#include <string_view>

namespace orbellefuzz {

namespace {

using orbelle::adblock::ListText;
using orbelle::streaming::ProxyHeadParser;
using orbelle::streaming::ProxyLimits;
using orbelle::streaming::ProxyTarget;
using orbelle::streaming::SlashEncoding;

// The target the proxy last handed out, which a relative request builds on.
constexpr std::string_view kLastAbsolute = "http://192.168.1.20:8080/videos/master.m3u8";
constexpr std::string_view kProxyHost = "192.168.1.5";
constexpr uint16_t kProxyPort = 8081;

bool hasNone(std::string_view text, std::string_view characters) {
    return text.find_first_of(characters) == std::string_view::npos;
}

void checkFetch(const std::string& url) {
    const auto origin = ProxyTarget::originOf(url);
    require(origin && (origin->scheme == "http" || origin->scheme == "https") && !origin->host.empty());
    const std::string logged = ProxyTarget::loggable(url);
    require(url.starts_with(logged) && hasNone(logged, "?#"));
    // The TV asks for the address the proxy hands out for this URL: its
    // path carries the URL as it stands (a URL with percent escapes may come
    // back with other escapes, so only plain ones are followed round; the
    // URL parser's own second reading may differ, as a decoded all-digit
    // host then reads as an IPv4 number, so the comparison is of texts).
    if (!hasNone(url, "%")) {
        return;
    }
    const auto address = ProxyTarget::proxyAddress(url, kProxyHost, kProxyPort, SlashEncoding::Escaped);
    require(address.has_value());
    const std::string prefix = "http://" + std::string(kProxyHost) + ":" + std::to_string(kProxyPort);
    require(address->starts_with(prefix + "/"));
    const auto target = ProxyHeadParser::requestTarget("GET " + address->substr(prefix.size()) + " HTTP/1.1\r\n");
    require(target.has_value());
    require(*target == url);
}

} // namespace

void proxyHead(const uint8_t* data, size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    const ProxyLimits limits;
    ProxyHeadParser parser;
    std::string host;
    size_t headBytes = 0;
    size_t headLines = 0;
    size_t start = 0;
    while (true) {
        const size_t end = bytes.find("\r\n", start);
        // The connection waits for more, or closes on a line too long.
        if (end == std::string_view::npos || end + 2 - start > limits.maxLineBytes) {
            return;
        }
        const std::string_view line = bytes.substr(start, end + 2 - start);
        start = end + 2;
        headBytes += line.size();
        ++headLines;
        if (headBytes > limits.maxHeadBytes || headLines > limits.maxHeadLines) {
            return;
        }
        const bool hadTarget = parser.target().has_value();
        const auto step = parser.feed(line);
        require(ProxyHeadParser::isValidUtf8(line) == ListText::isValidUtf8(line));
        const std::string& range = parser.range();
        require(hasNone(range, std::string_view("\r\n\0", 3)));
        require(range.empty() || (range.front() != ' ' && range.front() != '\t' && range.back() != ' ' &&
                                  range.back() != '\t'));
        if (step == ProxyHeadParser::Step::Close) {
            return;
        }
        require(ProxyHeadParser::isValidUtf8(line));
        require(parser.target() && !parser.target()->empty());
        const std::string& target = *parser.target();
        require(hasNone(target, std::string_view(" \t\r\n\0", 5)));
        if (!hadTarget) {
            require(ProxyHeadParser::requestTarget(line) == target);
            require(!line.starts_with("GET /dlnaproxy/") || target.starts_with("http://"));
            require(!line.starts_with("GET /dlnaproxys/") || target.starts_with("https://"));
            host = target;
            if (!ProxyTarget::isAbsolute(host)) {
                const auto rebuilt = ProxyTarget::rebuildRelative(host, kLastAbsolute);
                require(rebuilt && rebuilt->starts_with("http://192.168.1.20:8080/"));
                host = *rebuilt;
            }
        }
        if (step == ProxyHeadParser::Step::Complete) {
            require(line == "\r\n" && hadTarget);
            if (const auto url = ProxyTarget::urlToFetch(host)) {
                checkFetch(*url);
            }
            return;
        }
    }
}

std::vector<std::string> proxyHeadSeeds() {
    // The request line a TV sends for an address the proxy handed out.
    const auto request = [](const std::string& origin) {
        const std::string address =
            *ProxyTarget::proxyAddress(origin, kProxyHost, kProxyPort, SlashEncoding::Escaped);
        return "GET " + address.substr(address.find('/', 7)) + " HTTP/1.1\r\n";
    };
    return {
        request("http://cdn.example/videos/a.mp4") + "Host: 192.168.1.5:8081\r\nRange: bytes=0-\r\n\r\n",
        request("https://cdn.example/hls/master.m3u8?token=abc%2Fdef") +
            "User-Agent: TV\r\nrange:  bytes=100-200 \r\nConnection: close\r\n\r\n",
        "GET /segment-001.ts HTTP/1.0\r\nRANGE: bytes=-500\r\n\r\n",
        request("http://[fe80::1]:8000/a/../b/./c.ts") + "\r\n",
        "GET /dlnaproxys/cdn.example:443/caf\xc3\xa9.mp4 HTTP/1.1\r\n\r\n",
        "POST /dlnaproxy/cdn.example/a HTTP/1.1\r\n\r\n",
    };
}

} // namespace orbellefuzz
