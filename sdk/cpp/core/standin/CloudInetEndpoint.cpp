// Stand-in: there is no cloud channel; peers are reached on the local network through InetEndpoint.

#include "sdk/cpp/core/standin/CloudInetEndpoint.h"

#include "sdk/cpp/base/sslUtil.h"

using tidelink::base::hashForLog;

namespace tidelink::service {

// Stores every argument as given, with nothing checked or parsed, so the ports stay text exactly
// as they were received.
CloudInetEndpoint::CloudInetEndpoint(const std::string& rawText_, const std::string& ssid_, const std::string& mac_,
                                     const std::string& ipv4_, const std::string& securePort_,
                                     const std::string& unsecurePort_)
    : rawText(rawText_), ssid(ssid_), mac(mac_), ipv4(ipv4_), securePort(securePort_), unsecurePort(unsecurePort_) {}

std::string CloudInetEndpoint::str() const {
    // The ssid and ipv4 pass through hashForLog, while the mac and both ports are printed as
    // stored; the result ends with ", ".
    return "ssid:" + hashForLog(ssid) + ", mac:" + mac + ", ipv4" + hashForLog(ipv4) + ", unsecure port:" +
           unsecurePort + ", secure port:" + securePort + ", ";
}

std::string CloudInetEndpoint::raw_str() const {
    // Gives back the constructor's rawText, the same field that operator== compares.
    return rawText;
}

} // namespace tidelink::service
