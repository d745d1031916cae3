/*
 * Builds alerts and answer callbacks: plainAlert makes an untagged alert with one translated OK
 * button, and answerWhileAlive wraps a handler so that every answer is logged but forwarded only
 * while its owner's flag lives.
 */
#include "ui/base/AlertPresenter.h"

#include "app/base/AppLog.h"
#include "app/base/Localization.h"

namespace orbelle::ui {

namespace {
constexpr char kLogTag[] = "alerts";
} // namespace

Alert plainAlert(std::string title, std::string message) {
    return Alert{std::nullopt, std::move(title), std::move(message), {app::tr("OK")}, std::nullopt};
}

std::function<void(const AlertAnswer&)> answerWhileAlive(std::weak_ptr<bool> alive,
                                                          std::function<void(const AlertAnswer&)> answer) {
    return [alive = std::move(alive), answer = std::move(answer)](const AlertAnswer& given) {
        // An untagged answer logs tag=-1.
        APPLOGI("alert answer tag=%d button=%d", given.tag.value_or(-1), given.button);
        // An expired weak pointer, a flag set to false or an empty handler each drop the answer
        // after logging it.
        if (auto living = alive.lock(); living && *living && answer)
            answer(given);
    };
}

} // namespace orbelle::ui
