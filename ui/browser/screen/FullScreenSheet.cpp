/*
 * Offers a cast sheet a while after the page's video goes full screen. fullScreenChanged records
 * the state and schedules show, and show rechecks full screen and found videos before presenting.
 * The answer leads to castNow or skipAd, and skipAd schedules show again. Every delayed job and
 * the answer callback check a shared alive flag that the destructor clears, so none of them runs
 * after destruction.
 */
#include "ui/browser/screen/FullScreenSheet.h"

#include "sdk/cpp/base/MainThreadCheck.h"

#include "app/base/Localization.h"
#include "ui/base/AlertPresenter.h"
#include "ui/base/WebView.h"

namespace orbelle::ui {
namespace {

constexpr char kSheetText[] =
    "If this video contains any ads tap the 'Skip Video-Ad' button. Please wait until the main movie begins "
    "before pressing the 'Cast now' button. After tapping the 'Cast now' button you can minimze this video by "
    "pressing the 'Done' button in top of this window.";

} // namespace

FullScreenSheet::FullScreenSheet(tidelink::base::MainQueue& mainQueue, AlertPresenter& alerts, WebView& mainView,
                                 Page page, Limits limits)
    : mainQueue_(mainQueue), alerts_(alerts), main_(mainView), page_(std::move(page)), limits_(limits) {}

FullScreenSheet::~FullScreenSheet() { *alive_ = false; }

void FullScreenSheet::fullScreenChanged(bool fullScreen) {
    TIDELINK_MAIN_THREAD_ONLY();
    fullScreen_ = fullScreen;
    if (fullScreen)
        later(limits_.sheetDelay, [this] { show(); });
}

void FullScreenSheet::show() {
    // Checked when the delayed call fires, so leaving full screen within the delay drops the
    // sheet.
    if (!fullScreen_ || !page_.hasFoundVideos())
        return;
    std::weak_ptr<bool> alive = alive_;
    // "Cast now" (0), "Skip Video-Ad" (1), "Cancel" (2).
    alerts_.present({kTag, app::tr(kSheetText), "", {app::tr("Cast now"), app::tr("Skip Video-Ad"), app::tr("Cancel")},
                     std::nullopt},
                    [this, alive](const AlertAnswer& answer) {
                        if (auto living = alive.lock(); !living || !*living)
                            return;
                        // Any other answer, such as Cancel, leaves the sheet closed until the next
                        // change into full screen.
                        if (answer.button == 0)
                            castNow();
                        else if (answer.button == 1)
                            skipAd();
                    });
}

void FullScreenSheet::skipAd() {
    if (!fullScreen_)
        return;
    // No frame token: every frame's skip handler acts.
    main_.callFunction("quennetSkipAd();", {});
    later(limits_.againDelay, [this] { show(); });
}

void FullScreenSheet::castNow() {
    // With a TV chosen, the hand-off action casts. Without one, the page's video is stopped first,
    // and the prompt for a TV follows after notConnectedDelay, 2000 ms by default.
    if (page_.hasSelectedTv()) {
        if (actions_.castNow)
            actions_.castNow();
        return;
    }
    main_.callFunction("quennetStopVideo();", {});
    later(limits_.notConnectedDelay, [this] {
        if (actions_.showNotConnected)
            actions_.showNotConnected();
    });
}

void FullScreenSheet::later(std::chrono::milliseconds delay, std::function<void()> job) {
    std::weak_ptr<bool> alive = alive_;
    mainQueue_.postAfter(delay, [alive, job = std::move(job)] {
        if (auto living = alive.lock(); living && *living)
            job();
    });
}

} // namespace orbelle::ui
