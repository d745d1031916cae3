#include "app/cast/VideoAddress.h"

#include "app/cast/UrlParts.h"
#include "streaming/UrlHost.h"

#include <algorithm>

namespace orbelle::app {
namespace {

// The folder part of a page path: the path without (every occurrence of)
// its last component.
std::string folderOf(std::string path) {
    if (path.size() > 1 && path.back() == '/')
        path.pop_back();
    const std::string last = path.substr(path.rfind('/') + 1);
    if (last.empty())
        return "/";
    std::string folder;
    for (std::size_t start = 0;;) {
        const auto at = path.find(last, start);
        folder += path.substr(start, at - start);
        if (at == std::string::npos)
            break;
        start = at + last.size();
    }
    return folder.empty() ? "/" : folder;
}

} // namespace

std::string VideoAddress::resolve(std::string_view reported, const std::string& pageUrl,
                                  const std::string& fieldText) {
    // An absolute address in any letter case; the TV and the proxy are
    // handed its scheme as every reader reads it.
    if (const auto scheme = streaming::UrlHost::httpScheme(reported))
        return std::string(*scheme).append(reported.substr(scheme->size()));
    const std::string found(reported);
    const auto page = UrlParts::parse(pageUrl);
    if (!page)
        return found;
    if (found.starts_with("//"))
        return page->scheme + ":" + found;
    const std::string origin = page->scheme + "://" + page->authority();
    if (found.starts_with("/"))
        return origin + found;
    std::string base;
    if (fieldText.ends_with("/")) {
        base = page->path;
        if (base.empty() || base.back() != '/')
            base += "/";
    } else {
        base = folderOf(page->path);
    }
    return origin + base + found;
}

std::string VideoAddress::absolute(std::string_view reported, const std::string& pageUrl,
                                   const std::string& fieldText) {
    std::string address = resolve(reported, pageUrl, fieldText);
    // URL parsers drop these wherever they stand, so the TV would too.
    address.erase(std::remove_if(address.begin(), address.end(),
                                 [](char c) { return c == '\t' || c == '\n' || c == '\r'; }),
                  address.end());
    return address;
}

bool VideoAddress::isUrl(const std::string& address) { return UrlParts::parse(address).has_value(); }

bool VideoAddress::isVideoSiteMp4(const std::string& url, const product::VideoHosts& hosts) {
    const auto parts = UrlParts::parse(url);
    return parts && parts->host.ends_with(hosts.mediaHostSuffix) && !parts->path.ends_with(".m3u8");
}

std::optional<std::string> VideoAddress::manifestIn(const std::string& page, const product::VideoHosts& hosts) {
    if (hosts.manifestPrefix.empty())
        return std::nullopt;
    const auto begin = page.find(hosts.manifestPrefix);
    if (begin == std::string::npos)
        return std::nullopt;
    // The match runs to the end of its line; the address ends at its first ".m3u8".
    const std::string line = page.substr(begin, page.find_first_of("\r\n", begin) - begin);
    const auto end = line.find(".m3u8");
    if (end == std::string::npos)
        return std::nullopt;
    const std::string address = line.substr(0, end + 5);
    if (!address.starts_with("https://") || !UrlParts::parse(address))
        return std::nullopt;
    return address;
}

} // namespace orbelle::app
