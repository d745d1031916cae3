#pragma once

// Store links: an address on one of the store's web hosts, and what the
// store sheet reads of it. Pure.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace orbelle::ui {

class StoreUrl {
public:
    StoreUrl(std::string address, const std::vector<std::string>& storeHosts);

    // The host equals one of the store hosts.
    static bool isStoreUrl(std::string_view address, const std::vector<std::string>& storeHosts);

    bool isStore() const { return isStore_; }
    // The number after "id" in the first "&"-piece of the last path
    // component that begins with "id"; 0 when none or no store link.
    std::uint64_t productID() const;
    // The last "="-part of the first query item that begins with "pt" and
    // has more than one; empty when none or no store link.
    std::string providerToken() const { return token("pt"); }
    std::string campaignToken() const { return token("ct"); }
    // A store link with every occurrence of its scheme replaced by "itms".
    std::string avoidRedirectsString() const;
    std::string description() const;

    // The parts of an absolute address as written (no decoding).
    static std::string schemeOf(std::string_view address);
    static std::string pathOf(std::string_view address);
    static std::string queryOf(std::string_view address);

private:
    std::string token(std::string_view prefix) const;

    std::string address_;
    bool isStore_ = false;
};

} // namespace orbelle::ui
