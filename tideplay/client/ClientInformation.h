#pragma once

// What the phone tells the TV about itself with every media source: a JSON
// object of six texts.

#include <string>

namespace tideplay {

struct ClientInformation {
    static constexpr char kSdkVersionKey[] = "TidePlaySdkVersion";
    static constexpr char kSdkVersion[] = "1.4.0";
    static constexpr char kPlatformPrefix[] = "Linux-";

    std::string manufacturer;
    std::string deviceModel;
    std::string packageName;
    std::string osVersion;
    std::string sdkVersion;
    std::string uuid;

    // Read from this machine: the DMI system vendor (else "unknown"), the
    // uname machine; from the stack platform: the application id, the
    // system version and the local virtual device id.
    static ClientInformation ofThisDevice();

    // Pretty-printed JSON with every value escaped.
    std::string toJson() const;

    // Trims a DMI attribute; an empty one is "unknown".
    static std::string vendorFromDmi(const std::string& text);
};

} // namespace tideplay
