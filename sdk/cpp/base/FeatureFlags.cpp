#include "sdk/cpp/base/FeatureFlags.h"

#include "sdk/cpp/base/Configuration.h"

namespace tidelink::base {

namespace {
constexpr char kUninitValue[] = "uninit-value";

bool isYes(const std::string& name, const char* defaultValue) {
    return Configuration::getInstance().getOrDefault(name, defaultValue) == "yes";
}
} // namespace

bool isConfigValueSet(const std::string& name) {
    const std::string value = Configuration::getInstance().getOrDefault(name, kUninitValue);
    return !value.empty() && value != kUninitValue;
}

// One read: a clear() between a presence test and a second read would throw
// NameNotFound on whichever stack thread asked.
bool isCloudEnabled() {
    return isYes("enable-cloud", kUninitValue);
}

bool isCloudAccessConfigured() {
    return isCloudEnabled() && isConfigValueSet("access-token");
}

bool isInetEnabled() {
    return isYes("enable-inet", "yes");
}

bool isTpenServiceEnabled() {
    return isYes("enable-tpen-service", "no");
}

bool isActivityManagerEnabled() {
    return isYes("enable-activity-mgr", "no");
}

} // namespace tidelink::base
