#include "ui/AlertDispatch.h"

#include "ui/AlertPresenter.h"
#include "ui/BrowserController.h"

namespace orbelle::ui {
namespace {

// "Video list": "Cancel" (0), then one button per frame address.
void openChosenFrame(BrowserController& screen, const AlertAnswer& answer) {
    const auto& frames = screen.state().iframeList;
    if (answer.button >= 1 && frames && static_cast<std::size_t>(answer.button - 1) < frames->size())
        screen.openFrame(static_cast<std::size_t>(answer.button - 1));
}

// "Action required", "Low Power Mode": "OK" (0), "Open Settings" (1).
void answerDeviceNotice(BrowserController& screen, const AlertAnswer& answer) {
    screen.state().isShowingDesktopOrLowPowerMode = false;
    if (answer.button == 1)
        screen.openSettings();
}

} // namespace

const std::vector<AlertDispatch::Row>& AlertDispatch::table() {
    static const std::vector<Row> rows = {
        {105, std::nullopt, openChosenFrame},
        {116, std::nullopt, answerDeviceNotice},
    };
    return rows;
}

bool AlertDispatch::dispatch(BrowserController& screen, const AlertAnswer& answer) {
    if (!answer.tag)
        return false;
    for (const Row& row : table()) {
        if (row.tag == *answer.tag && (!row.button || *row.button == answer.button)) {
            row.run(screen, answer);
            return true;
        }
    }
    return false;
}

} // namespace orbelle::ui
