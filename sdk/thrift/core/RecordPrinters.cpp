/*
 * Formats the stack's records as log text. IP addresses, URIs and the token secret appear only as
 * hashForLog output, and numbers go through toDecimal. Optional fields are printed only when their
 * __isset flag is set, except in toString for a Description, which always prints
 * minSupportedVersion.
 */
#include "sdk/thrift/core/RecordPrinters.h"

#include "sdk/cpp/base/sslUtil.h"
#include "sdk/cpp/base/stringex.h"

namespace tidelink::service {

using tidelink::base::hashForLog;
using tidelink::base::toDecimal;

std::string toString(const Route& route) {
    std::string out;
    // Each set field adds "name/value, ", so a non-empty result ends in ", " and a route with
    // nothing set prints as an empty string.
    if (route.__isset.hardwareAddr) {
        out += "mac/" + route.hardwareAddr + ", ";
    }
    if (route.__isset.ipv4) {
        out += "ipv4/" + hashForLog(route.ipv4) + ", ";
    }
    if (route.__isset.ipv6) {
        out += "ipv6/" + hashForLog(route.ipv6) + ", ";
    }
    if (route.__isset.uri) {
        out += "uri/" + hashForLog(route.uri) + ", ";
    }
    if (route.__isset.unsecurePort) {
        out += "port/";
        out += toDecimal(route.unsecurePort);
        out += ", ";
    }
    if (route.__isset.securePort) {
        out += "secport/";
        out += toDecimal(route.securePort);
        out += ", ";
    }
    return out;
}

std::string toString(const Device& device) {
    // The output starts with a space before the uuid in parentheses. friendlyName is not printed,
    // and each route follows as "  [channel : route]" in map key order.
    std::string out = " (" + device.uuid + ")";
    if (device.__isset.accountHint) {
        out += ", accountHint:" + device.accountHint;
    }
    for (const auto& [channel, route] : device.routes) {
        out += "  [" + channel + " : " + toString(route) + "]";
    }
    return out;
}

std::string toString(const Description& description) {
    std::string out = "[sid: " + description.sid + ", name: " + description.friendlyName + ", acl: ";
    out += toDecimal(description.accessLevel);
    out += ", security: ";
    out += toDecimal(description.security);
    out += ", flags: ";
    out += toDecimal(description.flags);
    out += ", version: ";
    out += toDecimal(description.version);
    out += ", minSupportedVersion: ";
    out += toDecimal(description.minSupportedVersion);
    out += "]";
    return out;
}

std::string toString(const DeviceCallback& callback) {
    // Combines the device printer and the Description printer; commChannelId and connInfo are
    // appended as they are.
    return toString(callback.device) + " (" + toString(callback.callbackService) + ") " +
           "commChanId=" + callback.commChannelId + " connInfo=" + callback.connInfo;
}

std::string toString(const AuthToken& token) {
    // A token proves a pairing until its nonce is used: only its log hash shows.
    std::string out = "nonce: ";
    out += toDecimal(token.nonce);
    out += ", secret: " + tidelink::base::hashForLog(token.hashedSecret);
    return out;
}

std::string toString(const std::vector<std::string>& texts) {
    // Example: {"a","b"} gives "[count=2 : a,b,]", because every text is followed by a comma, the
    // last one included.
    std::string out = "[count=";
    out += toDecimal(static_cast<int64_t>(texts.size()));
    out += " : ";
    for (const std::string& text : texts) {
        out += text;
        out += ',';
    }
    out += "]";
    return out;
}

std::string toString(const std::map<std::string, std::string>& map) {
    std::string out;
    for (const auto& [key, value] : map) {
        // Each pair is followed by one space, so an empty map gives an empty string and any other
        // map ends in a space.
        out += key + ":" + value + " ";
    }
    return out;
}

std::string toServiceHashString(const Description& description) {
    std::string out = "Description(sid:";
    // An empty sid or friendlyName prints as "null"; unlike toString, minSupportedVersion and
    // appData appear only when their flags are set.
    out += description.sid.empty() ? "null" : description.sid;
    out += ", friendlyName:";
    out += description.friendlyName.empty() ? "null" : description.friendlyName;
    out += ", accessLevel:";
    out += toDecimal(description.accessLevel);
    out += ", security:";
    out += toDecimal(description.security);
    out += ", flags:";
    out += toDecimal(description.flags);
    out += ", version:";
    out += toDecimal(description.version);
    if (description.__isset.minSupportedVersion) {
        out += ", minSupportedVersion:";
        out += toDecimal(description.minSupportedVersion);
    }
    if (description.__isset.appData) {
        out += ", appData:" + description.appData;
    }
    out += ")";
    return out;
}

} // namespace tidelink::service
