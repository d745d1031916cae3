#pragma once

#include <cstddef>
#include <optional>
#include <string_view>

namespace tidelink::base {

// "scheme://[user@]host[:port][/path][?query][#fragment]" cut into its parts
// by hand, as written: nothing is decoded, checked or lower-cased. The
// views point into the address given.
struct AddressSplit {
    // What stands before "://"; may be empty.
    std::string_view scheme;
    // After "://" up to the first '/', '?' or '#', user info and port
    // included.
    std::string_view authority;
    // The authority without user info and port; an IPv6 literal keeps its
    // brackets (and is empty when its ']' is missing).
    std::string_view host;
    // Where the authority ends in the address: the path, query or fragment
    // starts there, or the address ends.
    std::size_t pathStart = 0;

    // None when the address has no "://".
    static std::optional<AddressSplit> of(std::string_view address);
};

} // namespace tidelink::base
