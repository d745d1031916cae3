#pragma once

// The support mail's subject and body: what the user's machine and network
// look like, for whoever answers the mail. Pure.

#include <map>
#include <optional>
#include <string>

namespace orbelle::app {

class DeviceReport {
public:
    using Addresses = std::map<std::string, std::string>;

    struct Facts {
        std::string deviceName;
        // NAME and VERSION_ID of os-release.
        std::string systemName;
        std::string systemVersion;
        // The LAN address; "0.0.0.0" when there is none.
        std::string ipAddress;
        bool usingVpn = false;
        bool lowDataMode = false;
        bool lowPowerMode = false;
        std::optional<Addresses> addresses;
        // The last crash report goes with the mail.
        bool crashReportAttached = false;
    };

    // "Orbelle Pro for Razu TV " and the short version.
    static std::string subject(const std::string& shortVersion);
    static std::string body(const Facts& facts);
    // The addresses as a dictionary prints itself, keys ascending, one
    //     "eth0/ipv4" = "10.0.0.2";
    // a line, without the braces and the line breaks around them; "(null)"
    // for none.
    static std::string describe(const std::optional<Addresses>& addresses);
};

} // namespace orbelle::app
