/*
 * Produces the shared authentication values. builtIn copies all three from the generated
 * authrecords constants. fromSettings starts from those and overrides each one with the user's
 * setting of the same name.
 */
#include "core/SharedAuthValues.h"

#include "interfaces/authrecords/authrecords_constants.h"

namespace tidelink::service {

SharedAuthValues SharedAuthValues::builtIn() {
    const authrecordsConstants& constants = g_authrecords_constants;
    return SharedAuthValues{constants.GUEST_KEY, constants.PAD_TEXT, constants.DEFAULT_ACCOUNT_ID};
}

SharedAuthValues SharedAuthValues::fromSettings(const std::function<std::string(const std::string& name)>& setting) {
    SharedAuthValues values = builtIn();
    // An empty setting counts as unset, so the built-in value stays; any non-empty text replaces
    // it.
    auto take = [&setting](const char* name, std::string& value) {
        std::string set = setting(name);
        if (!set.empty()) {
            value = std::move(set);
        }
    };
    take(kGuestKeySetting, values.guestKey);
    take(kPadTextSetting, values.padText);
    take(kDefaultAccountIdSetting, values.defaultAccountId);
    return values;
}

} // namespace tidelink::service
