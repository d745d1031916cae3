#pragma once

namespace tidelink::service {

// Fills the device key cache from wherever pinned keys come from. This
// system has none; the cache only ever asks for a refresh.
class AuthDataProvider {
public:
    virtual ~AuthDataProvider() = default;
    virtual void refresh() = 0;
};

} // namespace tidelink::service
