#include "ui/browser/BrowserHandoffPage.h"

#include "app/cast/UrlParts.h"
#include "ui/browser/BrowserController.h"

namespace orbelle::ui {

BrowserHandoffPage::BrowserHandoffPage(BrowserController& screen, Hooks hooks, YoutubeTitle titles)
    : screen_(screen), hooks_(std::move(hooks)), titles_(std::move(titles)) {}

std::vector<std::string> BrowserHandoffPage::foundVideos() {
    return screen_.state().movieList.value_or(std::vector<std::string>{});
}

std::string BrowserHandoffPage::pageUrl() { return screen_.websiteUrl(); }

std::string BrowserHandoffPage::fieldText() { return screen_.addressText(); }

std::string BrowserHandoffPage::videoReferer() { return screen_.state().videoRefererUrl.value_or(""); }

std::string BrowserHandoffPage::listTitle(const std::string& address) {
    const auto page = app::UrlParts::parse(screen_.websiteUrl());
    return titles_.rewriteYoutubeUrl(address, page ? page->host : std::string(), screen_.websiteTitle()).text;
}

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

bool BrowserHandoffPage::framesButtonHidden() { return !screen_.state().iframeList.has_value(); }

void BrowserHandoffPage::reloadPage() { screen_.reload(); }

void BrowserHandoffPage::openFrameList() { screen_.openFrameList(); }

} // namespace orbelle::ui
