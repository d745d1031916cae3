/*
 * Three pure string checks: a path chosen from words in the address, a proxy need from the
 * configured host rules, and a playlist test on a Content-Type value.
 */
#include "app/cast/FormatDecision.h"

#include <algorithm>
#include <cctype>

namespace orbelle::app {
namespace {

bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

} // namespace

FormatDecision::Path FormatDecision::byAddress(const std::string& address) {
    const bool playlist = contains(address, "m3u8");
    // An address naming m3u8 anywhere never goes direct: "a.mp4?x=m3u8" fails both direct tests
    // and matches the first word below, giving Hls.
    if (contains(address, ".ism/Manifest") && !playlist)
        return Path::Direct;
    if (contains(address, ".mp4") && !playlist)
        return Path::Direct;
    for (const char* word : {"m3u8", "master", "hls", "playlist", "manifest"})
        if (contains(address, word))
            return Path::Hls;
    return Path::Probe;
}

bool FormatDecision::needsProxy(const std::string& videoHost, const std::string& videoReferer,
                                const product::VideoHosts& hosts) {
    const bool listed = std::any_of(hosts.proxySuffixes.begin(), hosts.proxySuffixes.end(),
                                    [&](const std::string& suffix) { return videoHost.ends_with(suffix); });
    // An empty host part or site suffix would match any text through find, so each counts only
    // when non-empty.
    return listed || (!hosts.proxyHostPart.empty() && contains(videoHost, hosts.proxyHostPart)) ||
           (!hosts.playerSiteSuffix.empty() && contains(videoReferer, hosts.playerSiteSuffix));
}

bool FormatDecision::isPlaylistType(const std::string& contentType) {
    std::string type = contentType.substr(0, contentType.find(';'));
    // find_last_not_of gives npos on all-blank text and npos + 1 wraps to 0, so the type erases to
    // empty; "Application/X-MPEGURL ; charset=x" trims and lowers to a match.
    type.erase(type.find_last_not_of(" \t") + 1);
    std::transform(type.begin(), type.end(), type.begin(), [](unsigned char c) { return std::tolower(c); });
    return type == "application/x-mpegurl";
}

} // namespace orbelle::app
