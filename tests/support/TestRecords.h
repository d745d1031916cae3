#pragma once

#include "interfaces/core/core_types.h"

#include <string>
#include <vector>

namespace orbelletest {

// What a list of records holds, by key, so a whole list is one comparison.
inline std::vector<std::string> sidsOf(const std::vector<tidelink::service::Description>& services) {
    std::vector<std::string> out;
    for (const tidelink::service::Description& d : services) {
        out.push_back(d.sid);
    }
    return out;
}

inline std::vector<std::string> uuidsOf(const std::vector<tidelink::service::Device>& devices) {
    std::vector<std::string> out;
    for (const tidelink::service::Device& d : devices) {
        out.push_back(d.uuid);
    }
    return out;
}

inline tidelink::service::Route inetRoute(const std::string& ipv4, int32_t port, int32_t securePort = 0) {
    tidelink::service::Route r;
    r.__set_ipv4(ipv4);
    r.__set_unsecurePort(port);
    r.__set_securePort(securePort);
    return r;
}

} // namespace orbelletest
