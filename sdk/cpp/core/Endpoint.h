#pragma once

#include "sdk/cpp/base/Any.h"
#include "sdk/cpp/core/standin/CloudInetEndpoint.h"
#include "sdk/cpp/core/EndpointIface.h"
#include "sdk/cpp/core/InetEndpoint.h"
#include "sdk/cpp/core/LocalEndpoint.h"
#include "sdk/cpp/core/standin/TCommEndpoint.h"

#include <string>

namespace tidelink::service {

// The one endpoint value the stack passes around: a copy of exactly one
// concrete endpoint, or nothing. A value type: copies copy the held endpoint.
class Endpoint : public EndpointIface {
public:
    Endpoint() = default;
    Endpoint(const LocalEndpoint& endpoint) : content(endpoint) {}
    Endpoint(const InetEndpoint& endpoint) : content(endpoint) {}
    Endpoint(const CloudInetEndpoint& endpoint) : content(endpoint) {}
    Endpoint(const TCommEndpoint& endpoint) : content(endpoint) {}

    // Both throw InternalException for an empty endpoint or an unknown kind.
    std::string str() const override;
    std::string raw_str() const override;

    // Throw InternalException "Endpoint object empty" when empty and
    // bad_any_cast when another kind is held.
    InetEndpoint getInetEndpoint() const;
    LocalEndpoint getLocalEndpoint() const;

    // Whether exactly that kind is held (false when empty); never throws,
    // for callers that only ask.
    bool holdsInetEndpoint() const noexcept;
    bool holdsLocalEndpoint() const noexcept;

    // Different kinds are unequal; two cloud transport endpoints cannot be
    // compared (TCommUnsupportedException), nor can two empty ones.
    bool equals(const Endpoint& other) const;

    // "unx", "inet" or "cloud".
    std::string getChannel() const;

protected:
    base::Any content;
};

} // namespace tidelink::service
