/*
 * Gives the hand-off page a view of the browser screen: found videos, field text and frame state
 * come from the controller's state, and reloads and the frame list go to the controller. List and
 * overlay actions run caller-supplied hooks; an empty hook does nothing.
 */
#include "ui/browser/BrowserHandoffPage.h"

#include "ui/browser/BrowserController.h"

namespace orbelle::ui {

BrowserHandoffPage::BrowserHandoffPage(BrowserController& screen, Hooks hooks)
    : screen_(screen), hooks_(std::move(hooks)) {}

std::vector<app::FoundVideo> BrowserHandoffPage::foundVideos() {
    // An unset movie list yields an empty vector.
    return screen_.state().movieList.value_or(std::vector<app::FoundVideo>{});
}

std::string BrowserHandoffPage::fieldText() { return screen_.addressText(); }

void BrowserHandoffPage::stopPageVideo() { screen_.mainView().callFunction("quennetStopVideo();", {}); }

void BrowserHandoffPage::reloadList() {
    if (hooks_.reloadList)
        hooks_.reloadList();
}

void BrowserHandoffPage::selectFirstRow() {
    if (hooks_.selectFirstRow)
        hooks_.selectFirstRow();
}

void BrowserHandoffPage::removeActivityOverlay() {
    if (hooks_.removeActivityOverlay)
        hooks_.removeActivityOverlay();
}

// Hidden only while no frame list is set; an empty but set list counts as shown.
bool BrowserHandoffPage::framesButtonHidden() { return !screen_.state().iframeList.has_value(); }

void BrowserHandoffPage::reloadPage() { screen_.reload(); }

void BrowserHandoffPage::openFrameList() { screen_.openFrameList(); }

} // namespace orbelle::ui
