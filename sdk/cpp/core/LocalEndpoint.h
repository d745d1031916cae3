#pragma once

#include "sdk/cpp/core/EndpointIface.h"

#include <cstddef>
#include <string>

namespace tidelink::service {

// A unix-domain socket path of a service hosted in this process.
class LocalEndpoint : public EndpointIface {
public:
    static constexpr size_t kMaxPathLength = 1024;

    // Throws InternalException for an empty path or one over 1024 bytes.
    explicit LocalEndpoint(const std::string& path);

    std::string str() const override;
    std::string raw_str() const override;
    bool operator==(const LocalEndpoint& other) const { return path == other.path; }

    std::string path;
};

} // namespace tidelink::service
