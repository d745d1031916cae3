/*
 * Reads the parts of store links as written, without decoding. The static helpers cut an address
 * into scheme, path and query by plain character searches after the authority that AddressSplit
 * finds. An instance decides once, at construction, whether its host is a store host. For a
 * non-store address, productID gives 0, the tokens give empty strings, and avoidRedirectsString
 * and description return the address unchanged.
 */
#include "ui/browser/navigation/StoreUrl.h"

#include "sdk/cpp/base/AddressSplit.h"
#include "ui/browser/base/AddressRules.h"

#include <algorithm>
#include <limits>

namespace orbelle::ui {
namespace {

// Always returns at least one piece: empty text gives one empty piece, and "a&&b" gives "a", "",
// "b".
std::vector<std::string_view> split(std::string_view text, char separator) {
    std::vector<std::string_view> pieces;
    std::size_t begin = 0;
    while (true) {
        const std::size_t end = text.find(separator, begin);
        pieces.push_back(text.substr(begin, end == std::string_view::npos ? std::string_view::npos : end - begin));
        if (end == std::string_view::npos)
            return pieces;
        begin = end + 1;
    }
}

// After "scheme://authority": where the path starts (or the address ends).
std::size_t pathStart(std::string_view address) {
    const auto parts = tidelink::base::AddressSplit::of(address);
    // An address AddressSplit cannot split has no path: pathOf then returns empty and queryOf
    // finds no '?'.
    return parts ? parts->pathStart : address.size();
}

} // namespace

StoreUrl::StoreUrl(std::string address, const std::vector<std::string>& storeHosts)
    : address_(std::move(address)), isStore_(isStoreUrl(address_, storeHosts)) {}

bool StoreUrl::isStoreUrl(std::string_view address, const std::vector<std::string>& storeHosts) {
    const std::string host = AddressRules::hostOf(address);
    return !host.empty() && std::find(storeHosts.begin(), storeHosts.end(), host) != storeHosts.end();
}

std::string StoreUrl::schemeOf(std::string_view address) {
    // Everything before the first colon; an address with no colon has an empty scheme.
    const std::size_t colon = address.find(':');
    return colon == std::string_view::npos ? std::string() : std::string(address.substr(0, colon));
}

std::string StoreUrl::pathOf(std::string_view address) {
    const std::size_t begin = pathStart(address);
    // The path stops at the first '?' or '#', whichever comes first.
    const std::size_t end = address.find_first_of("?#", begin);
    return std::string(address.substr(begin, end == std::string_view::npos ? std::string_view::npos : end - begin));
}

std::string StoreUrl::queryOf(std::string_view address) {
    // The search starts at the path so the authority is not searched; the query ends before any
    // '#'.
    const std::size_t mark = address.find('?', pathStart(address));
    if (mark == std::string_view::npos)
        return {};
    const std::size_t end = address.find('#', mark);
    return std::string(
        address.substr(mark + 1, end == std::string_view::npos ? std::string_view::npos : end - mark - 1));
}

std::uint64_t StoreUrl::productID() const {
    if (!isStore_)
        return 0;
    std::string path = pathOf(address_);
    // Trailing slashes are dropped but a lone "/" is kept, so "/app/id123/" still ends in "id123".
    while (path.size() > 1 && path.back() == '/')
        path.pop_back();
    // With no slash, rfind gives npos and npos + 1 wraps to 0, so the whole path is taken.
    const std::string last = path.substr(path.rfind('/') + 1);
    for (std::string_view piece : split(last, '&')) {
        // Only the first piece starting with "id" counts, and its digits are read up to the first
        // non-digit. Example: "name&id42x" yields 42, while "idx" yields 0.
        if (piece.substr(0, 2) != "id")
            continue;
        std::uint64_t id = 0;
        for (char c : piece.substr(2)) {
            if (c < '0' || c > '9')
                break;
            const auto digit = static_cast<std::uint64_t>(c - '0');
            // Values past the signed 64-bit maximum saturate at that maximum instead of wrapping.
            if (id > (std::numeric_limits<std::int64_t>::max() - digit) / 10)
                return static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
            id = id * 10 + digit;
        }
        return id;
    }
    return 0;
}

std::string StoreUrl::token(std::string_view prefix) const {
    if (!isStore_)
        return {};
    const std::string query = queryOf(address_);
    for (std::string_view item : split(query, '&')) {
        // Items match by prefix, so "ptx=1" also counts for "pt". An item with no '=' is skipped
        // and the next one is tried.
        if (item.substr(0, prefix.size()) != prefix)
            continue;
        const auto parts = split(item, '=');
        // For "pt=a=b" the last part, "b", is returned.
        if (parts.size() > 1)
            return std::string(parts.back());
    }
    return {};
}

std::string StoreUrl::avoidRedirectsString() const {
    const std::string scheme = schemeOf(address_);
    if (!isStore_ || scheme.empty())
        return address_;
    return AddressRules::replaceAll(address_, scheme, "itms");
}

std::string StoreUrl::description() const {
    if (!isStore_)
        return address_;
    return "ProductID: " + std::to_string(productID()) + " - ProviderToken: " + providerToken() +
           " - CampaignToken: " + campaignToken() + " - NSURL: " + address_;
}

} // namespace orbelle::ui
