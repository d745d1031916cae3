#pragma once

#include "tideplay/core/ServiceEndpoint.h"

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace tideplay {

// Chooses the endpoints a discovery listener is told about.
class ServiceEndpointFilter {
public:
    virtual bool matches(const ServiceEndpoint& endpoint) = 0;
    virtual std::vector<int32_t> getCriteria() = 0;
    virtual std::vector<std::string> getServiceIds() = 0;

protected:
    ~ServiceEndpointFilter() = default;
};

// Passes the endpoints of one service id, compared byte for byte.
class IdFilter : public ServiceEndpointFilter {
public:
    explicit IdFilter(std::string serviceId) : serviceId_(std::move(serviceId)) {}
    virtual ~IdFilter() = default;

    bool matches(const ServiceEndpoint& endpoint) override { return endpoint.getDescription().sid == serviceId_; }
    std::vector<int32_t> getCriteria() override { return {0}; }
    std::vector<std::string> getServiceIds() override { return {serviceId_}; }

private:
    std::string serviceId_;
};

} // namespace tideplay
