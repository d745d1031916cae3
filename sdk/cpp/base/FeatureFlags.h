#pragma once

#include <string>

// Switches over the process-wide configuration store. Only the exact text
// "yes" turns a switch on.
namespace tidelink::base {

// Set means present, not empty and not "uninit-value".
bool isConfigValueSet(const std::string& name);
bool isCloudEnabled();
bool isCloudAccessConfigured();
bool isInetEnabled();               // "enable-inet", default "yes"
bool isTpenServiceEnabled();        // "enable-tpen-service", default "no"
bool isActivityManagerEnabled();    // "enable-activity-mgr", default "no"

} // namespace tidelink::base
