#pragma once

#include <compare>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace orbelle::streaming {

// Where a URL is fetched from: lower-case scheme and host, and the port
// (the scheme's default when the URL names none).
struct Origin {
    std::string scheme;
    std::string host;
    uint16_t port = 0;
    auto operator<=>(const Origin&) const = default;
};

// Whether "%2f" in an origin URL travels as "%252f" in its proxy address
// (the usual form) or stays as it is.
enum class SlashEncoding { Escaped, Kept };

// The URL rules of the proxy, over libcurl's URL parser.
class ProxyTarget {
public:
    // An origin URL (UrlHost::httpScheme) rather than a path relative to
    // the last one.
    static bool isAbsolute(std::string_view target);
    // "<scheme>://<host>:<port>/<relative>" from the last absolute target;
    // its path is not used. Nothing when that one does not parse.
    static std::optional<std::string> rebuildRelative(std::string_view relative, std::string_view lastAbsolute);
    // The URL the proxy fetches for a target: "%252f" back to "%2f", dot
    // segments resolved. Nothing unless it is a valid http or https URL.
    static std::optional<std::string> urlToFetch(std::string_view target);
    static std::optional<Origin> originOf(std::string_view url);
    // Scheme and host as "<scheme>://<host>", for the "Origin" header.
    static std::optional<std::string> schemeAndHost(std::string_view url);
    // The URL without query and fragment: logs never carry tokens.
    static std::string loggable(std::string_view url);
    // The address the TV fetches an origin URL through:
    // "http://<host>:<port>/dlnaproxy/<rest>" for http, ".../dlnaproxys/<rest>"
    // for https. Nothing for any other scheme.
    static std::optional<std::string> proxyAddress(std::string_view originUrl, std::string_view proxyHost,
                                                   uint16_t proxyPort, SlashEncoding encoding);
    // Every "%2f", in any letter case, as "%252f".
    static std::string escapeSlashes(std::string_view text);
};

} // namespace orbelle::streaming
