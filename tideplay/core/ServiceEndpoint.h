#pragma once

#include "interfaces/core/core_types.h"

#include <map>
#include <string>
#include <vector>

namespace tideplay {

// Facts about an endpoint that are not part of its identity.
class ServiceEndpointExtendedInfo {
public:
    // The value, or an empty text.
    std::string get(const std::string& key) const;
    bool has(const std::string& key) const { return values_.contains(key); }
    void set(const std::string& key, const std::string& value) { values_[key] = value; }
    const std::map<std::string, std::string>& values() const { return values_; }

private:
    std::map<std::string, std::string> values_;
};

// One service found on one device; a value.
class ServiceEndpoint {
public:
    // Fills the extended info from the device and the description.
    ServiceEndpoint(const tidelink::service::Device& device, const tidelink::service::Description& description);
    // Takes the other endpoint's extended info unchanged.
    ServiceEndpoint(const tidelink::service::Device& device, const tidelink::service::Description& description,
                    const ServiceEndpoint& other);

    tidelink::service::Device getDevice() const { return device_; }
    tidelink::service::Description getDescription() const { return description_; }
    std::string getDeviceUuid() const { return device_.uuid; }
    const ServiceEndpointExtendedInfo& getExtendedInfo() const { return extendedInfo_; }
    ServiceEndpointExtendedInfo& getExtendedInfo() { return extendedInfo_; }

    // The same service of the same device over the same routes; appData,
    // other device fields and the extended info do not count.
    bool matches(const ServiceEndpoint& other) const;

    std::string toString() const;
    // Flat JSON: sid, flags, appdata, security, accessLevel, version, uuid.
    std::string toJson() const;

private:
    tidelink::service::Device device_;
    tidelink::service::Description description_;
    ServiceEndpointExtendedInfo extendedInfo_;
};

// The endpoints of `a` that have no match in `b`, in a's order.
std::vector<ServiceEndpoint> endpointsMissingFrom(const std::vector<ServiceEndpoint>& a,
                                                  const std::vector<ServiceEndpoint>& b);

} // namespace tideplay
