/*
 * Keeps the current page's found videos and routes page-script messages through the router, which
 * rewrites `found_` and returns an outcome. The controller then applies that outcome to the cast
 * session, the row, the frames bar and the skip-ad prompt. `flags_` is shared with the prompt.
 * `alive_` is a flag that callbacks check so they do nothing once the controller is gone. It also
 * serves the hand-off as its view of the page.
 */
#include "ui/browser/found/FoundVideosController.h"

#include "sdk/cpp/base/MainThreadCheck.h"

#include "app/base/AppLog.h"
#include "app/base/Localization.h"
#include "app/cast/CastSession.h"
#include "ui/base/AlertPresenter.h"
#include "ui/browser/base/AddressRules.h"
#include "ui/browser/base/BrowserCastLink.h"
#include "ui/browser/base/ScreenPage.h"
#include "ui/cast/TvReport.h"
#include "ui/base/Toast.h"

#include <algorithm>

namespace orbelle::ui {
namespace {

constexpr char kLogTag[] = "FoundVideos";

// The TV's player state while it plays.
constexpr std::int32_t kPlayingState = 3;

} // namespace

FoundVideosController::FoundVideosController(ScreenPage& page, const BrowserCastLink& cast, AlertPresenter& alerts,
                                             Toast& toast, PlaylistCapture capture, RowView row)
    : page_(page),
      cast_(cast),
      alerts_(alerts),
      toast_(toast),
      capture_(std::move(capture)),
      row_(std::move(row)),
      router_([this](PlaylistCapture::File file, std::string_view text, std::string_view source) {
          // The router calls back into `capture_`. This works because `capture_` is declared, and
          // so constructed, before `router_`.
          return capture_.capture(file, text, source);
      }),
      prompt_(*this, flags_) {}

FoundVideosController::~FoundVideosController() {
    *alive_ = false;
}

void FoundVideosController::handleMessage(const std::string& name, const ScriptValue& body) {
    TIDELINK_MAIN_THREAD_ONLY();
    // Taken fresh for every message: the view's address, the address field's text and the view's
    // title at that moment.
    const PageMessageRouter::Page page{page_.mainView().uri(), page_.addressText(), page_.mainView().title()};
    const PageMessageRouter::Outcome outcome = router_.handle(found_, name, body, page);
    if (app::CastSession* cast = cast_.session()) {
        using Kind = app::CastRecord::Event::Kind;
        // The router sets `clearRetryFlags` only for an accepted "playVideo", which is recorded as
        // Forgotten. A new table of contents is recorded as ListChanged.
        if (outcome.clearSelection)
            cast->recordEvent({outcome.clearRetryFlags ? Kind::Forgotten : Kind::ListChanged});
    }
    // Runs after every message, even one that changed nothing, because it records only when a
    // listed entry differs from the cast record.
    castRecordFollows();
    if (outcome.reloadTable)
        reloadRow();
    if (outcome.framesChanged)
        page_.framesBarChanged(found_.framesBarVisible());
    // The prompt receives the host of the address field and the host of the loaded address, which
    // can differ while a load is under way.
    if (outcome.adToastFrame) {
        prompt_.show(*outcome.adToastFrame, AddressRules::hostOf(page_.addressText()),
                     AddressRules::hostOf(page_.mainView().uri()));
    }
}

void FoundVideosController::pageTitleChanged() {
    TIDELINK_MAIN_THREAD_ONLY();
    router_.retitle(found_, page_.mainView().title());
    castRecordFollows();
}

void FoundVideosController::castRecordFollows() {
    app::CastSession* cast = cast_.session();
    if (!cast || !cast->state().record || !found_.videos)
        return;
    // Only the first listed entry that is the same video counts. An equal match ends the walk
    // without recording.
    const app::FoundVideo& castVideo = cast->state().record->video;
    for (const app::FoundVideo& listed : *found_.videos) {
        if (listed.isSameVideo(castVideo)) {
            if (listed != castVideo)
                cast->recordEvent({app::CastRecord::Event::Kind::Revised, listed});
            return;
        }
    }
}

std::string FoundVideosController::firstVideoAddress() const {
    TIDELINK_MAIN_THREAD_ONLY();
    if (!found_.videos || found_.videos->empty())
        return {};
    return found_.videos->front().address;
}

const FoundVideos& FoundVideosController::found() const {
    TIDELINK_MAIN_THREAD_ONLY();
    return found_;
}

std::optional<app::FoundVideo> FoundVideosController::videoAt(std::int64_t row) const {
    TIDELINK_MAIN_THREAD_ONLY();
    // A negative row or one at or past the size gives none. The size_t cast happens only after the
    // sign check.
    if (!found_.videos || row < 0 || static_cast<std::size_t>(row) >= found_.videos->size())
        return std::nullopt;
    return (*found_.videos)[static_cast<std::size_t>(row)];
}

void FoundVideosController::pageLoadStarted() {
    TIDELINK_MAIN_THREAD_ONLY();
    found_.pageLoadStarted();
    // Capture is told after the list is dropped, and the row then redraws without a video.
    capture_.pageChanged();
    reloadRow();
}

void FoundVideosController::pageLeft() {
    TIDELINK_MAIN_THREAD_ONLY();
    // No redraw here; the row changes when the load starts.
    found_.pageLeft();
}

std::vector<app::FoundVideo> FoundVideosController::foundVideos() {
    // Returns a copy, empty when nothing was found.
    return found_.videos.value_or(std::vector<app::FoundVideo>{});
}

std::string FoundVideosController::fieldText() { return page_.addressText(); }

void FoundVideosController::stopPageVideo() { page_.mainView().callFunction("quennetStopVideo();", {}); }

// One row shows the first found video: it is redrawn, and it is the one
// selected.
void FoundVideosController::reloadList() { reloadRow(); }

// One row exists, so "selecting the first row" is just a redraw.
void FoundVideosController::selectFirstRow() { reloadRow(); }

void FoundVideosController::removeActivityOverlay() {
    // The overlay callback is optional; an empty one is skipped.
    if (row_.hideActivityOverlay)
        row_.hideActivityOverlay();
}

bool FoundVideosController::framesButtonHidden() { return !found_.framesBarVisible(); }

app::ServingLease FoundVideosController::serveCapture(const app::FoundVideo& video) {
    TIDELINK_MAIN_THREAD_ONLY();
    return capture_.serve(video);
}

void FoundVideosController::reloadPage() { page_.reload(); }

void FoundVideosController::openFrameList() {
    TIDELINK_MAIN_THREAD_ONLY();
    const auto& list = found_.iframeList;
    if (!list || list->empty())
        return;
    // A single frame opens at once, without the alert.
    if (list->size() == 1) {
        openFrame(list->front());
        return;
    }
    // For two frames the buttons are [Cancel, f1, f2]. Answer 2 opens f2, while answer 0 or an
    // index past the end opens nothing.
    std::vector<std::string> buttons{app::tr("Cancel")};
    buttons.insert(buttons.end(), list->begin(), list->end());
    // "Cancel" (0), then one button per frame address. The page reposts its
    // frames as they come and go: the answer opens the address it showed.
    Alert alert{105, app::tr("Video list"), app::tr("Which Video do you want to open?"), buttons, std::nullopt};
    alerts_.present(std::move(alert),
                    answerWhileAlive(alive_, [this, shown = std::move(buttons)](const AlertAnswer& answer) {
                        if (answer.button >= 1 && static_cast<std::size_t>(answer.button) < shown.size())
                            openFrame(shown[static_cast<std::size_t>(answer.button)]);
                    }));
}

void FoundVideosController::openFrame(const std::string& address) {
    // A frame the page no longer has is not opened.
    const auto& list = found_.iframeList;
    // Checked again at answer time, so a frame the page dropped meanwhile is ignored.
    if (!list || std::find(list->begin(), list->end(), address) == list->end())
        return;
    // The page that embeds the frame is its referer.
    page_.loadInMainView(address, page_.addressText());
}

void FoundVideosController::addressChanged() {
    TIDELINK_MAIN_THREAD_ONLY();
    // Only a change of address re-enables the prompt's single reload.
    flags_.youtubeReloaded = false;
}

bool FoundVideosController::isShowingToast() const {
    TIDELINK_MAIN_THREAD_ONLY();
    return flags_.isShowingToast;
}

void FoundVideosController::reloadRow() {
    TIDELINK_MAIN_THREAD_ONLY();
    const auto& list = found_.videos;
    const app::CastState& cast = cast_.state();
    FoundVideoRow::Inputs inputs;
    // An empty list counts as no video, which keeps `list->front()` below from being reached on an
    // empty list.
    inputs.hasVideo = list && !list->empty();
    // A TV that is gone casts nothing: the row offers the video again.
    inputs.isSelected =
        inputs.hasVideo && cast.isConnected && app::CastRecord::marks(cast.record, list->front());
    // Needs a connected TV and a player status whose state equals `kPlayingState`. A disconnected
    // TV never counts as playing.
    inputs.isPlayingMedia = cast.isConnected && cast.mediaPlayerStatus && cast.mediaState == kPlayingState;
    inputs.pendingUpdate = cast.pendingUpdate;
    // A TV error is derived only from a connected TV's player status.
    if (cast.isConnected && cast.mediaPlayerStatus)
        inputs.tvError = TvReport::errorOf(cast.mediaPlayerStatus->state(), cast.mediaPlayerStatus->condition());
    std::string title;
    // The title is filled only when the row will offer the video, the one case that reads it.
    if (inputs.hasVideo && !inputs.isSelected)
        title = list->front().title;
    const FoundVideoRow::Content content =
        FoundVideoRow::content(inputs, title, row_.shownDetail ? row_.shownDetail() : std::string());
    // A TV's pushes redraw the row many times a second: the log keeps changes.
    std::string logged = content.text + '\n' + content.detail.value_or("");
    // The text and detail joined by a newline form the key, so a change in either is logged once.
    if (logged != loggedRow_) {
        APPLOGI("found video row \"%s\" \"%s\"", content.text.c_str(), content.detail.value_or("").c_str());
        loggedRow_ = std::move(logged);
    }
    if (row_.show)
        row_.show(content);
}

void FoundVideosController::showToast(const std::string& title, const std::string& text, int seconds,
                                      ToastCompletion completion) {
    // A weak copy, so the pending toast does not keep the flag alive.
    std::weak_ptr<bool> alive = alive_;
    toast_.show(ToastMessage{title, text, seconds, true},
                [this, alive, completion = std::move(completion)](bool tapped) {
                    const auto living = alive.lock();
                    // After destruction the flag is false or already freed, so the completion is
                    // never called.
                    if (!living || !*living)
                        return;
                    completion(tapped);
                });
}

void FoundVideosController::callFunction(const std::string& body,
                                         const std::map<std::string, std::string>& arguments) {
    ScriptArguments values;
    // Copied entry by entry in the map's key order.
    for (const auto& [name, value] : arguments)
        values.emplace(name, value);
    page_.mainView().callFunction(body, values);
}

void FoundVideosController::reloadMainView() {
    page_.mainView().reload();
}


} // namespace orbelle::ui
