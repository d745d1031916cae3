/*
 * Decides which device notice, if any, goes over the browser, and presents it through the alert
 * presenter, remembering that one is up until it is answered. The desktop user-agent setting wins
 * over the power saver when both apply. A shared flag that the destructor clears lets the answer
 * callback tell whether this object still exists.
 */
#include "ui/browser/screen/DeviceNotice.h"

#include "sdk/cpp/base/MainThreadCheck.h"

#include "app/base/AppSettings.h"
#include "app/base/Localization.h"
#include "app/base/Navigator.h"
#include "ui/base/AlertPresenter.h"

namespace orbelle::ui {
namespace {

constexpr char kDesktopAgentText[] =
    "Please keep in mind that Change User-Agent to Desktop is still enabled in the Settings. It will prevent you "
    "from playing and casting videos on most websites. Please only enable this setting, if a website does not "
    "display your video and you know what you are doing. In general please leave this option disabled in the "
    "Settings.";
constexpr char kLowPowerText[] =
    "Some videos will not play until you disable the Low Power Mode under Settings > Battery. The Low Power Mode "
    "automatically disables when the battery level rises to a sufficient level again.";

} // namespace

DeviceNotice::DeviceNotice(app::AppSettings& settings, AlertPresenter& alerts, Hooks hooks)
    : settings_(settings), alerts_(alerts), hooks_(std::move(hooks)) {}

DeviceNotice::~DeviceNotice() { *alive_ = false; }

void DeviceNotice::check() {
    TIDELINK_MAIN_THREAD_ONLY();
    if (showing_)
        return;
    // With no navigator hook, or a hook that returns none, the top-page test is skipped and the
    // notice may still show.
    app::Navigator* navigator = hooks_.navigator ? hooks_.navigator() : nullptr;
    if (navigator && navigator->top() != app::Page::Browser)
        return;
    Alert alert;
    if (settings_.boolValue(app::setting::kFakeUserAgent))
        alert = {kTag, app::tr("Action required"), app::tr(kDesktopAgentText),
                 {app::tr("OK"), app::tr("Open Settings")}, std::nullopt};
    else if (hooks_.lowPowerMode && hooks_.lowPowerMode())
        alert = {kTag, app::tr("Low Power Mode"), app::tr(kLowPowerText), {app::tr("OK")}, std::nullopt};
    else
        return;
    // Set only once an alert is really presented and cleared by any answer, so a second check
    // while it is up returns at once.
    showing_ = true;
    std::weak_ptr<bool> alive = alive_;
    // "OK" (0), "Open Settings" (1).
    alerts_.present(std::move(alert), [this, alive](const AlertAnswer& answer) {
        if (auto living = alive.lock(); !living || !*living)
            return;
        showing_ = false;
        // Only the user-agent notice has a second button, so only it can lead to the settings
        // page; the navigator is fetched again at answer time rather than reusing the earlier one.
        if (answer.button != 1)
            return;
        if (app::Navigator* shown = hooks_.navigator ? hooks_.navigator() : nullptr)
            shown->show(app::Page::Settings);
    });
}

} // namespace orbelle::ui
