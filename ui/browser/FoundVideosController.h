#pragma once

#include "ui/browser/FoundVideoRow.h"
#include "ui/browser/FoundVideos.h"
#include "ui/browser/PageMessageRouter.h"
#include "ui/browser/PlaylistCapture.h"
#include "ui/base/ScriptValue.h"
#include "ui/browser/SkipAdPrompt.h"

#include <functional>
#include <memory>
#include <string>

namespace orbelle::ui {

class BrowserController;
class Toast;

// Joins the page scripts' messages to the browser screen: the found videos
// and frames kept in the screen's state, the found-video row, the frames
// bar and the skip-ad prompt. Main thread only.
class FoundVideosController final : private SkipAdPrompt::Host {
public:
    // The row as the page draws it.
    struct RowView {
        std::function<void(const FoundVideoRow::Content&)> show;
        std::function<std::string()> shownDetail;
    };

    FoundVideosController(BrowserController& screen, Toast& toast, PlaylistCapture capture, RowView row);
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
    // The address changed: the skip-ad prompt may reload the video site's
    // page once again.
    void addressChanged();
    // A skip-ad toast is on screen.
    bool isShowingToast() const;

private:
    // SkipAdPrompt::Host
    void showToast(const std::string& title, const std::string& text, int seconds,
                   ToastCompletion completion) override;
    void callFunction(const std::string& body, const std::map<std::string, std::string>& arguments) override;
    void reloadMainView() override;

    // The screen's found videos, changed by `change` and put back.
    template <typename Change>
    void changeFound(Change change);

    BrowserController& screen_;
    Toast& toast_;
    PlaylistCapture capture_;
    RowView row_;
    PageMessageRouter router_;
    // The skip-ad prompt's toast on screen and its reload since the address
    // last changed: this screen part's own.
    SkipAdPrompt::Flags flags_;
    SkipAdPrompt prompt_;
    // The row's text and detail as last logged.
    std::string loggedRow_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

} // namespace orbelle::ui
