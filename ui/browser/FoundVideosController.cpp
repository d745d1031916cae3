/*
 * Routes the page scripts' messages into the found videos and frames held in the browser screen's
 * state. It then turns the router's outcome into cast-session changes, a redrawn found-video row,
 * a frames-bar update and the skip-ad prompt. It is also the prompt's host: it shows its toasts,
 * calls page functions and reloads the main view. A shared flag lets toast callbacks that arrive
 * after destruction do nothing.
 */
#include "ui/browser/FoundVideosController.h"

#include "sdk/cpp/base/MainThreadCheck.h"

#include "app/base/AppLog.h"
#include "app/cast/CastSession.h"
#include "ui/browser/AddressRules.h"
#include "ui/browser/BrowserController.h"
#include "ui/cast/TvReport.h"
#include "ui/base/Toast.h"

namespace orbelle::ui {
namespace {

constexpr char kLogTag[] = "FoundVideos";

// The TV's player state while it plays.
constexpr std::int32_t kPlayingState = 3;

} // namespace

// Members are built in declaration order, so `flags_` exists before `prompt_` takes it. The
// router's capture lambda reaches `capture_` through `this` only when it is called.
FoundVideosController::FoundVideosController(BrowserController& screen, Toast& toast, PlaylistCapture capture,
                                             RowView row)
    : screen_(screen),
      toast_(toast),
      capture_(std::move(capture)),
      row_(std::move(row)),
      router_([this](PlaylistCapture::File file, std::string_view text) { return capture_.capture(file, text); }),
      prompt_(*this, flags_) {}

// Toast completions still pending see false here and return without touching this object.
FoundVideosController::~FoundVideosController() {
    *alive_ = false;
}

// Builds a FoundVideos from the four state fields, lets `change` edit it, then moves each field
// back. The state is written only after `change` returns.
template <typename Change>
void FoundVideosController::changeFound(Change change) {
    BrowserState& state = screen_.state();
    FoundVideos found{state.movieList, state.iframeList, state.playerUrl, state.videoRefererUrl};
    change(found);
    state.movieList = std::move(found.movieList);
    state.iframeList = std::move(found.iframeList);
    state.playerUrl = std::move(found.playerUrl);
    state.videoRefererUrl = std::move(found.videoRefererUrl);
}

void FoundVideosController::handleMessage(const std::string& name, const ScriptValue& body) {
    TIDELINK_MAIN_THREAD_ONLY();
    BrowserState& state = screen_.state();
    const PageMessageRouter::Page page{screen_.websiteUrl(), screen_.addressText(), screen_.websiteTitle()};
    PageMessageRouter::Outcome outcome;
    changeFound([&](FoundVideos& found) { outcome = router_.handle(found, name, body, page); });
    // Both flags set forgets the page video, only `clearSelection` clears the selected video, and
    // with no session neither happens.
    if (app::CastSession* cast = screen_.castSession()) {
        if (outcome.clearSelection && outcome.clearRetryFlags)
            cast->forgetPageVideo();
        else if (outcome.clearSelection)
            cast->clearSelectedVideo();
    }
    if (outcome.reloadTable)
        reloadRow();
    // The bar's visibility follows whether `iframeList` exists after the message changed it.
    if (outcome.framesChanged)
        screen_.framesBarChanged(state.iframeList.has_value());
    if (outcome.adToastFrame) {
        // Both hosts are lower-cased, and empty when the address has none.
        prompt_.show(*outcome.adToastFrame, AddressRules::hostOf(screen_.addressText()),
                     AddressRules::hostOf(screen_.websiteUrl()));
    }
}

void FoundVideosController::pageTitleChanged() {
    TIDELINK_MAIN_THREAD_ONLY();
    changeFound([this](FoundVideos& found) { router_.retitle(found, screen_.websiteTitle()); });
}

std::string FoundVideosController::firstVideoAddress() const {
    TIDELINK_MAIN_THREAD_ONLY();
    const BrowserState& state = screen_.state();
    if (!state.movieList || state.movieList->empty())
        return {};
    return state.movieList->front().address;
}

void FoundVideosController::addressChanged() {
    TIDELINK_MAIN_THREAD_ONLY();
    // Lets the skip-ad prompt reload the video site's page once more after this address change.
    flags_.youtubeReloaded = false;
}

bool FoundVideosController::isShowingToast() const {
    TIDELINK_MAIN_THREAD_ONLY();
    return flags_.isShowingToast;
}

void FoundVideosController::reloadRow() {
    TIDELINK_MAIN_THREAD_ONLY();
    const BrowserState& state = screen_.state();
    const app::CastState& cast = screen_.castState();
    FoundVideoRow::Inputs inputs;
    inputs.hasVideo = state.movieList && !state.movieList->empty();
    // A TV that is gone casts nothing: the row offers the video again.
    inputs.isSelected = inputs.hasVideo && cast.isConnected && cast.selectedVideo == 0;
    inputs.isPlayingMedia = cast.isConnected && cast.mediaPlayerStatus && cast.mediaState == kPlayingState;
    inputs.pendingUpdate = cast.pendingUpdate;
    if (cast.isConnected && cast.mediaPlayerStatus)
        inputs.tvError = TvReport::errorOf(cast.mediaPlayerStatus->state(), cast.mediaPlayerStatus->condition());
    std::string title;
    // A title is passed only when a video exists and is not already selected, so a selected video
    // shows no title.
    if (inputs.hasVideo && !inputs.isSelected)
        title = state.movieList->front().title;
    const FoundVideoRow::Content content =
        FoundVideoRow::content(inputs, title, row_.shownDetail ? row_.shownDetail() : std::string());
    // A TV's pushes redraw the row many times a second: the log keeps changes.
    std::string logged = content.text + '\n' + content.detail.value_or("");
    // Logs only when text or detail differs from the last logged pair, so identical redraws write
    // nothing.
    if (logged != loggedRow_) {
        APPLOGI("found video row \"%s\" \"%s\"", content.text.c_str(), content.detail.value_or("").c_str());
        loggedRow_ = std::move(logged);
    }
    if (row_.show)
        row_.show(content);
}

void FoundVideosController::showToast(const std::string& title, const std::string& text, int seconds,
                                      ToastCompletion completion) {
    // The weak pointer keeps the flag readable after destruction. The completion runs only while
    // the flag is still held and true.
    std::weak_ptr<bool> alive = alive_;
    toast_.show(ToastMessage{title, text, seconds, true},
                [this, alive, completion = std::move(completion)](bool tapped) {
                    const auto living = alive.lock();
                    if (!living || !*living)
                        return;
                    completion(tapped);
                });
}

void FoundVideosController::callFunction(const std::string& body,
                                         const std::map<std::string, std::string>& arguments) {
    // Copies each name and value pair into the web view's argument type before the call.
    ScriptArguments values;
    for (const auto& [name, value] : arguments)
        values.emplace(name, value);
    screen_.mainView().callFunction(body, values);
}

void FoundVideosController::reloadMainView() {
    screen_.mainView().reload();
}


} // namespace orbelle::ui
