/*
 * Reads what the machine reports about itself: the country from the locale variables, the model
 * from the DMI files or uname, and whether GIO has a default handler for a URL scheme. countryCode
 * takes the environment as a function so a test can pass its own variables in place of getenv.
 */
#include "app/base/DeviceInfo.h"

#include <gio/gio.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string_view>
#include <sys/utsname.h>

namespace orbelle::app {

namespace {
constexpr std::string_view kEEA[] = {"AT", "BE", "BG", "CY", "CZ", "DE", "DK", "EE", "ES", "FI", "FR",
                                     "GB", "GR", "HR", "HU", "IE", "IS", "IT", "LI", "LT", "LU", "LV",
                                     "MT", "NL", "NO", "PL", "PT", "RO", "SE", "SI", "SK", "CH"};

// A missing or unreadable file leaves the stream failed, so the line stays empty and the result is
// the empty text.
std::string firstLine(const std::string& path) {
    std::ifstream input(path);
    std::string line;
    std::getline(input, line);
    // Trailing spaces and the newline are cut; a line of only whitespace gives the empty text.
    auto end = line.find_last_not_of(" \t\r\n");
    return end == std::string::npos ? std::string() : line.substr(0, end + 1);
}
} // namespace

std::string DeviceInfo::countryCode(const Environment& environment) {
    std::string locale;
    for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        const char* value = environment(name);
        // A variable that is set but empty is skipped, so LC_ALL="" falls through to LC_MESSAGES,
        // then LANG.
        if (value && *value) {
            locale = value;
            break;
        }
    }
    // language[_territory][.codeset][@modifier]
    auto cut = locale.find_first_of(".@");
    // "de_DE.UTF-8@euro" is cut at the '.' to "de_DE"; "C.UTF-8" becomes "C".
    if (cut != std::string::npos)
        locale.resize(cut);
    auto underscore = locale.find('_');
    // "C" has no underscore and "en_" ends with it, so both give the empty text.
    if (underscore == std::string::npos || underscore + 1 == locale.size())
        return {};
    // The territory is returned as written, without changing its case.
    return locale.substr(underscore + 1);
}

std::string DeviceInfo::countryCode() {
    return countryCode([](const char* name) -> const char* { return std::getenv(name); });
}

bool DeviceInfo::isEEA(const std::string& countryCode) {
    // An exact, case-sensitive match against the 32 codes of kEEA; the empty text is not among
    // them.
    return std::find(std::begin(kEEA), std::end(kEEA), countryCode) != std::end(kEEA);
}

std::string DeviceInfo::deviceName(const std::string& dmiFolder) {
    std::string vendor = firstLine(dmiFolder + "/sys_vendor");
    std::string product = firstLine(dmiFolder + "/product_name");
    // Either part alone is used when the other is empty; both give "vendor product".
    std::string name = vendor.empty() ? product : product.empty() ? vendor : vendor + " " + product;
    if (!name.empty())
        return name;
    utsname system{};
    if (::uname(&system) == 0)
        return system.machine;
    return "unknown";
}

bool DeviceInfo::canOpenScheme(const std::string& scheme) {
    // GIO hands back a new reference, which is released at once: only its presence matters.
    GAppInfo* handler = g_app_info_get_default_for_uri_scheme(scheme.c_str());
    if (!handler)
        return false;
    g_object_unref(handler);
    return true;
}

} // namespace orbelle::app
