/*
 * Turns a video address found by page scripts into an absolute one using the page's address. A
 * small parser splits the page address into scheme, host with port, and percent-decoded path. The
 * entry's prefix then chooses what is kept: nothing ("http"), the scheme ("//"), the scheme and
 * host ("/"), or the scheme, host and folder from folderOf. If there is no page address, or it
 * does not split, the entry is returned unchanged.
 */
#include "ui/browser/AbsoluteAddress.h"

#include "sdk/cpp/base/stringex.h"

namespace orbelle::ui {
namespace {

using tidelink::base::hexValue;

struct PageParts {
    std::string scheme;
    // With its port, when the page names one.
    std::string host;
    // Percent-decoded, without a trailing "/" unless it is the root.
    std::string path;
};

std::string percentDecoded(std::string_view text) {
    std::string decoded;
    decoded.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        // Needs two hex digits after "%"; anything else is copied literally. For example, "a%20b"
        // gives "a b" and "a%2" stays "a%2".
        if (text[i] == '%' && i + 2 < text.size() && hexValue(text[i + 1]) >= 0 && hexValue(text[i + 2]) >= 0) {
            decoded.push_back(static_cast<char>(hexValue(text[i + 1]) * 16 + hexValue(text[i + 2])));
            i += 2;
        } else {
            decoded.push_back(text[i]);
        }
    }
    return decoded;
}

std::optional<PageParts> split(std::string_view address) {
    const auto schemeEnd = address.find("://");
    // A "://" at position 0 would give an empty scheme, so it is refused along with a missing one.
    if (schemeEnd == std::string_view::npos || schemeEnd == 0)
        return std::nullopt;
    PageParts parts;
    parts.scheme = std::string(address.substr(0, schemeEnd));
    std::string_view rest = address.substr(schemeEnd + 3);
    const auto hostEnd = rest.find_first_of("/?#");
    std::string_view authority = rest.substr(0, hostEnd);
    if (const auto at = authority.rfind('@'); at != std::string_view::npos)
        authority.remove_prefix(at + 1);
    parts.host = std::string(authority);
    if (hostEnd == std::string_view::npos)
        return parts;
    rest.remove_prefix(hostEnd);
    parts.path = percentDecoded(rest.substr(0, rest.find_first_of("?#")));
    if (parts.path.size() > 1 && parts.path.back() == '/')
        parts.path.pop_back();
    return parts;
}

std::string withoutEvery(std::string text, std::string_view part) {
    if (part.empty())
        return text;
    // Searching resumes at the same position after each erase. For example, "/a/b" without "b"
    // gives "/a/".
    for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at))
        text.erase(at, part.size());
    return text;
}

// The folder a page-relative entry is joined to.
std::string folderOf(const std::string& path, std::string_view addressFieldText) {
    if (addressFieldText.ends_with("/"))
        return path == "/" ? path : path + "/";
    const auto slash = path.rfind('/');
    const std::string last = slash == std::string::npos ? path : path.substr(slash + 1);
    // The page's root has no last component: its folder is "/".
    if (last.empty())
        return "/";
    // Removes every occurrence of the last component, not just the final one, exactly as the
    // header describes.
    return withoutEvery(path, last);
}

} // namespace

std::string absoluteAddress(std::string_view entry, const std::optional<std::string>& pageAddress,
                            std::string_view addressFieldText) {
    if (entry.starts_with("http") || !pageAddress)
        return std::string(entry);
    const auto page = split(*pageAddress);
    if (!page)
        return std::string(entry);
    // Must be tested before the "/" case, because "//x" also begins with "/".
    if (entry.starts_with("//"))
        return page->scheme + ":" + std::string(entry);
    if (entry.starts_with("/"))
        return page->scheme + "://" + page->host + std::string(entry);
    return page->scheme + "://" + page->host + folderOf(page->path, addressFieldText) + std::string(entry);
}

} // namespace orbelle::ui
