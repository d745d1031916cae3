#pragma once

#include <string>

namespace orbelle::app {

// The mobile browser user agent, per system major version and device
// family. Pure.
class UserAgent {
public:
    enum class Family { Phone, Pad };

    static std::string forSystem(int systemMajor, Family family);
    // What this program reports: the pad family (a large window) on system 18.
    static std::string current() { return forSystem(18, Family::Pad); }
};

} // namespace orbelle::app
