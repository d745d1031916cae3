#pragma once

#include <string>

namespace tidelink::service {

// Where one service can be reached. str() is the log form (addresses hashed),
// raw_str() the endpoint's own text.
class EndpointIface {
public:
    virtual ~EndpointIface() = default;
    virtual std::string str() const = 0;
    virtual std::string raw_str() const = 0;
};

} // namespace tidelink::service
