#include "ui/base/AlertPresenter.h"

#include "app/base/Localization.h"

namespace orbelle::ui {

Alert plainAlert(std::string title, std::string message) {
    return Alert{std::nullopt, std::move(title), std::move(message), {app::tr("OK")}, std::nullopt};
}

} // namespace orbelle::ui
