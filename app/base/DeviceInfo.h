#pragma once

// What the device says about itself: the locale's country, the EEA test,
// the model name, and whether a URL scheme has a handler.

#include <functional>
#include <string>

namespace orbelle::app {

class DeviceInfo {
public:
    // Reads an environment variable; nullptr when unset.
    using Environment = std::function<const char*(const char*)>;

    // The territory of the first set of LC_ALL, LC_MESSAGES, LANG
    // ("de_DE.UTF-8@euro" gives "DE"); empty for C, POSIX, unset or a
    // locale without territory (it goes into addresses as it is).
    static std::string countryCode(const Environment& environment);
    static std::string countryCode();
    // The country is one of the 32 of the EEA list.
    static bool isEEA(const std::string& countryCode);

    // DMI sys_vendor and product_name, else the machine (uname -m).
    static std::string deviceName(const std::string& dmiFolder = "/sys/class/dmi/id");

    // A default handler is registered for the scheme.
    static bool canOpenScheme(const std::string& scheme);
};

} // namespace orbelle::app
