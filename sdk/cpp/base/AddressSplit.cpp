/*
 * Cuts an address into views by finding "://" and then the first '/', '?' or '#' after it. Nothing
 * is copied or checked, so the views stay valid only while the caller's buffer lives.
 */
#include "sdk/cpp/base/AddressSplit.h"

namespace tidelink::base {

std::optional<AddressSplit> AddressSplit::of(std::string_view address) {
    const std::size_t schemeEnd = address.find("://");
    if (schemeEnd == std::string_view::npos)
        return std::nullopt;
    AddressSplit split;
    split.scheme = address.substr(0, schemeEnd);
    const std::size_t authorityStart = schemeEnd + 3;
    const std::size_t authorityEnd = address.find_first_of("/?#", authorityStart);
    split.pathStart = authorityEnd == std::string_view::npos ? address.size() : authorityEnd;
    split.authority = address.substr(authorityStart, split.pathStart - authorityStart);
    std::string_view host = split.authority;
    // rfind makes the last '@' end the user info: "a@b@host:1" gives host.
    if (const std::size_t at = host.rfind('@'); at != std::string_view::npos)
        host.remove_prefix(at + 1);
    if (!host.empty() && host.front() == '[') {
        // A bracketed literal keeps everything through ']': "[::1]:80" gives "[::1]". With no ']',
        // npos + 1 wraps to 0 and the host is empty.
        host = host.substr(0, host.find(']') + 1);
    } else if (const std::size_t colon = host.find(':'); colon != std::string_view::npos) {
        host = host.substr(0, colon);
    }
    split.host = host;
    return split;
}

} // namespace tidelink::base
