/*
 * Gathers this machine's client description and writes it as a JSON object for the TV.
 * ofThisDevice takes the vendor from the DMI sysfs file and the hardware name from uname. It takes
 * the app id, system version and device id from the stack platform, and puts the platform prefix
 * before the package, OS and SDK versions. toJson then writes six key-value pairs, each escaped by
 * writeJsonString.
 */
#include "tideplay/client/ClientInformation.h"

#include "sdk/cpp/core/StackPlatform.h"

#include <sys/utsname.h>

#include <fstream>
#include <sstream>
#include <utility>
#include <vector>

namespace tideplay {

namespace {

constexpr char kDmiVendorFile[] = "/sys/class/dmi/id/sys_vendor";

std::string machine() {
    struct utsname names {};
    // If uname fails, the model is empty.
    return ::uname(&names) == 0 ? names.machine : "";
}

std::string readDmiVendor() {
    // A missing or unreadable file yields empty text, which vendorFromDmi turns into "unknown".
    std::ifstream file(kDmiVendorFile);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

// The TV parses this as JSON: quotes, backslashes and control characters in
// a value must not end or break the string.
void writeJsonString(std::ostringstream& out, const std::string& text) {
    static constexpr char kHex[] = "0123456789abcdef";
    out << '"';
    for (unsigned char c : text) {
        switch (c) {
        case '"':
            out << "\\\"";
            break;
        case '\\':
            out << "\\\\";
            break;
        case '\n':
            out << "\\n";
            break;
        case '\r':
            out << "\\r";
            break;
        case '\t':
            out << "\\t";
            break;
        default:
            if (c < 0x20) {
                out << "\\u00" << kHex[c >> 4] << kHex[c & 0xf];
            } else {
                // Bytes 0x80 and up pass through unchanged, so UTF-8 text stays intact.
                out << static_cast<char>(c);
            }
        }
    }
    out << '"';
}

} // namespace

ClientInformation ClientInformation::ofThisDevice() {
    ClientInformation info;
    info.manufacturer = vendorFromDmi(readDmiVendor());
    info.deviceModel = machine();
    tidelink::service::StackPlatform& platform = tidelink::service::stackPlatform();
    info.packageName = kPlatformPrefix + platform.applicationId();
    info.osVersion = kPlatformPrefix + platform.systemVersion();
    info.sdkVersion = std::string(kPlatformPrefix) + kSdkVersion;
    info.uuid = platform.localDeviceId();
    return info;
}

std::string ClientInformation::vendorFromDmi(const std::string& text) {
    const auto first = text.find_first_not_of(" \t\r\n");
    if (first == std::string::npos) {
        return "unknown";
    }
    const auto last = text.find_last_not_of(" \t\r\n");
    // Trims surrounding whitespace, e.g. "Foo\n" becomes "Foo".
    return text.substr(first, last - first + 1);
}

std::string ClientInformation::toJson() const {
    const std::vector<std::pair<const char*, const std::string*>> members{
        {"Manufacturer", &manufacturer}, {"DeviceModel", &deviceModel}, {"PackageName", &packageName},
        {"OSVersion", &osVersion},       {kSdkVersionKey, &sdkVersion}, {"Uuid", &uuid}};
    std::ostringstream out;
    out << "{\n";
    for (size_t i = 0; i < members.size(); ++i) {
        out << "  ";
        writeJsonString(out, members[i].first);
        out << " : ";
        writeJsonString(out, *members[i].second);
        // A comma after every pair except the last keeps the JSON valid.
        out << (i + 1 < members.size() ? ",\n" : "\n");
    }
    out << "}";
    return out.str();
}

} // namespace tideplay
