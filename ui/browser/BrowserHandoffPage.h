#pragma once

// The hand-off's view of the browser screen: the controller's found videos
// and frames, its main web view and address field. What the screen draws
// of the found-video list comes through the hooks. Main thread only.

#include "ui/cast/VideoHandoff.h"

#include <functional>

namespace orbelle::ui {

class BrowserController;

class BrowserHandoffPage final : public VideoHandoff::Page {
public:
    struct Hooks {
        // The found-video rows redraw, and the first of them is selected.
        std::function<void()> reloadList;
        std::function<void()> selectFirstRow;
        std::function<void()> removeActivityOverlay;
    };

    BrowserHandoffPage(BrowserController& screen, Hooks hooks);

    std::vector<app::FoundVideo> foundVideos() override;
    std::string fieldText() override;
    void stopPageVideo() override;
    void reloadList() override;
    void selectFirstRow() override;
    void removeActivityOverlay() override;
    bool framesButtonHidden() override;
    void reloadPage() override;
    void openFrameList() override;

private:
    BrowserController& screen_;
    Hooks hooks_;
};

} // namespace orbelle::ui
