#pragma once

#include "ui/browser/found/FoundVideoRow.h"
#include "ui/browser/found/FoundVideos.h"
#include "ui/browser/found/PageMessageRouter.h"
#include "ui/browser/found/PlaylistCapture.h"
#include "ui/base/ScriptValue.h"
#include "ui/browser/found/SkipAdPrompt.h"
#include "ui/cast/VideoHandoff.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace orbelle::ui {

class AlertPresenter;
class BrowserCastLink;
class ScreenPage;
class Toast;

// The owner of the page's found videos: the list, the frames, the player
// address and the page's referer, as the page scripts' messages change them
// and a new page drops them. It draws the found-video row, the frames bar
// and the skip-ad prompt, and is the hand-off's view of the page. Main
// thread only.
class FoundVideosController final : public VideoHandoff::Page, private SkipAdPrompt::Host {
public:
    // The row as the page draws it.
    struct RowView {
        std::function<void(const FoundVideoRow::Content&)> show;
        std::function<std::string()> shownDetail;
        // The share popover's activity overlay goes.
        std::function<void()> hideActivityOverlay{};
    };

    // `page`: the screen's page the videos are found in; `cast`: the session
    // the screen has attached (the list's changes and the row's state).
    FoundVideosController(ScreenPage& page, const BrowserCastLink& cast, AlertPresenter& alerts, Toast& toast,
                          PlaylistCapture capture, RowView row);
    ~FoundVideosController() override;
    FoundVideosController(const FoundVideosController&) = delete;
    FoundVideosController& operator=(const FoundVideosController&) = delete;

    // A page script's message.
    void handleMessage(const std::string& name, const ScriptValue& body);
    // The main view's title changed: the found videos' titles follow.
    void pageTitleChanged();
    // Draws the row again from the screen's state (`reloadTable`).
    void reloadRow();
    // The first found video's address (what the row shows and the TV is
    // handed); empty with none.
    std::string firstVideoAddress() const;
    // What the page reported, as it stands.
    const FoundVideos& found() const;
    // The found video of row `row` (app.cast-video); none past the list.
    std::optional<app::FoundVideo> videoAt(std::int64_t row) const;
    // A new page started loading: its found videos go (its playlists are
    // named anew) and the row redraws.
    void pageLoadStarted();
    // The user left the page (a load, back, forward, reload): the player
    // address and the referer go, from the videos still listed too.
    void pageLeft();

    // VideoHandoff::Page
    std::vector<app::FoundVideo> foundVideos() override;
    std::string fieldText() override;
    void stopPageVideo() override;
    void reloadList() override;
    void selectFirstRow() override;
    void removeActivityOverlay() override;
    bool framesButtonHidden() override;
    void reloadPage() override;
    // The page's one frame, or their list to choose from.
    void openFrameList() override;
    app::ServingLease serveCapture(const app::FoundVideo& video) override;
    // The address changed: the skip-ad prompt may reload the video site's
    // page once again.
    void addressChanged();
    // A skip-ad toast is on screen.
    bool isShowingToast() const;

private:
    // Opens this frame address while the page lists it.
    void openFrame(const std::string& address);
    // The list's values were rewritten in place (a title, a referer): the
    // cast record of the same video takes them.
    void castRecordFollows();

    // SkipAdPrompt::Host
    void showToast(const std::string& title, const std::string& text, int seconds,
                   ToastCompletion completion) override;
    void callFunction(const std::string& body, const std::map<std::string, std::string>& arguments) override;
    void reloadMainView() override;

    ScreenPage& page_;
    const BrowserCastLink& cast_;
    AlertPresenter& alerts_;
    Toast& toast_;
    PlaylistCapture capture_;
    RowView row_;
    PageMessageRouter router_;
    FoundVideos found_;
    // The skip-ad prompt's toast on screen and its reload since the address
    // last changed: this screen part's own.
    SkipAdPrompt::Flags flags_;
    SkipAdPrompt prompt_;
    // The row's text and detail as last logged.
    std::string loggedRow_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

} // namespace orbelle::ui
