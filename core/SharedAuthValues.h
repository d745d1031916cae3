#pragma once

#include <functional>
#include <string>

namespace tidelink::service {

// The values of device authentication that every device of a network must
// share: the key of guest-level secrets, the text each side's pad encrypts,
// and the account id that stands in while none is configured. Built-in
// defaults; a user whose TVs use other values sets them in the program's
// settings.
struct SharedAuthValues {
    // The settings that hold them.
    static constexpr char kGuestKeySetting[] = "guest-key";
    static constexpr char kPadTextSetting[] = "pad-text";
    static constexpr char kDefaultAccountIdSetting[] = "default-account-id";

    std::string guestKey;
    std::string padText;
    std::string defaultAccountId;

    static SharedAuthValues builtIn();
    // Each value from `setting` (the user's setting of that name), the
    // built-in one where the setting is empty.
    static SharedAuthValues fromSettings(const std::function<std::string(const std::string& name)>& setting);
};

} // namespace tidelink::service
