/*
 * Builds the plain-text support mail: a subject from the short version, and a body listing the
 * device, the system, network flags and the address map. `body` calls `describe` for its address
 * section. `describe` prints the map one quoted pair per line, then strips the outer braces and
 * line breaks. Every function is static and reads only its arguments.
 */
#include "app/desktop/DeviceReport.h"

#include "app/base/Localization.h"

namespace orbelle::app {

namespace {
const char* yesNo(bool value) { return value ? "YES" : "NO"; }

// Escapes each quote and backslash with a backslash and wraps the result in quotes, so a"b becomes
// "a\"b".
std::string quoted(const std::string& text) {
    std::string out = "\"";
    for (char c : text) {
        if (c == '"' || c == '\\')
            out += '\\';
        out += c;
    }
    return out + "\"";
}
} // namespace

std::string DeviceReport::subject(const std::string& shortVersion) { return "Orbelle Pro for Razu TV " + shortVersion; }

std::string DeviceReport::describe(const std::optional<Addresses>& addresses) {
    if (!addresses)
        return "(null)";
    std::string text = "{\n";
    for (const auto& [key, value] : *addresses)
        text += "    " + quoted(key) + " = " + quoted(value) + ";\n";
    text += "}";
    constexpr char kTrimmed[] = "{}\r\n";
    const auto first = text.find_first_not_of(kTrimmed);
    if (first == std::string::npos)
        return {};
    const auto last = text.find_last_not_of(kTrimmed);
    return text.substr(first, last - first + 1);
}

std::string DeviceReport::body(const Facts& facts) {
    std::string body = "\n\n";
    body += tr("My iOS device and version is:") + "\n";
    body += facts.deviceName + " (" + facts.systemName + " " + facts.systemVersion + ")\n\n";
    body += "My Razu TV device model is:\n";
    body += "[for example Razu TV Stick]\n\n";
    body += std::string("Connected to Wi-Fi: ") + yesNo(facts.ipAddress != "0.0.0.0") + "\n";
    body += std::string("Connected to VPN: ") + yesNo(facts.usingVpn) + "\n";
    body += std::string("Low Data Mode: ") + yesNo(facts.lowDataMode) + "\n";
    body += std::string("Low Power Mode: ") + yesNo(facts.lowPowerMode) + "\n\n";
    body += "My IP addresses are:\n";
    body += describe(facts.addresses) + "\n\n";
    if (facts.crashReportAttached)
        body += "Attached is my last crash report:";
    return body;
}

} // namespace orbelle::app
