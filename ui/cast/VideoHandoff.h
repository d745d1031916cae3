#pragma once

// Picking a found video: the checks before a cast, then the steps of its
// HandoffPlan run (the video site's page, the HLS probe and the master
// playlist on the hand-off's worker, the stream proxy's hand-out, the
// session's hand-over) and the alerts shown (the quality choice, the load
// question, the load failure); the retries its answer starts. While a pick
// is being worked out another pick is ignored; a later cast asked for
// through another door (an item of the user's own) ends it. Main thread
// only.

#include "app/cast/CastSession.h"
#include "app/cast/FoundVideo.h"
#include "app/cast/HandoffPlan.h"
#include "app/cast/HandoffRequests.h"
#include "app/cast/ServingLease.h"
#include "app/base/ProductAddresses.h"
#include "ui/base/AlertPresenter.h"
#include "ui/cast/CastPicker.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace orbelle::ui {

class VideoHandoff {
public:
    // What the hand-off needs of the browser screen.
    class Page {
    public:
        // The found videos, in row order.
        virtual std::vector<app::FoundVideo> foundVideos() = 0;
        // The address field's text (the video site's page).
        virtual std::string fieldText() = 0;
        // Runs "quennetStopVideo();" in the page.
        virtual void stopPageVideo() = 0;
        virtual void reloadList() = 0;
        virtual void selectFirstRow() = 0;
        virtual void removeActivityOverlay() = 0;
        virtual bool framesButtonHidden() = 0;
        virtual void reloadPage() = 0;
        virtual void openFrameList() = 0;
        // Serves the playlist the page built for the video while the lease
        // lives; an empty lease for an address or a playlist it has no more.
        virtual app::ServingLease serveCapture(const app::FoundVideo& video) = 0;

    protected:
        ~Page() = default;
    };

    // What it needs of the application.
    class Services {
    public:
        virtual std::string wifiAddress() = 0;
        // The stream proxy's address for an origin (StreamProxy::handOut);
        // escapeSlashes: "%2f" travels as "%252f". Every relay to that
        // origin presents this referer (empty: none) and user agent.
        virtual std::string proxyAddress(const std::string& origin, bool escapeSlashes, const std::string& referer,
                                         const std::string& userAgent) = 0;
        // Lets the TV at tvAddresses have the video relayed by the proxy
        // from the origin of the page the user opened on this computer,
        // while the lease lives (StreamProxy::grantPageOrigin); an empty
        // lease when that is not granted.
        virtual app::ServingLease relayPageOrigin(const std::string& page, const std::string& video,
                                                  const std::vector<std::string>& tvAddresses) = 0;
        // Whether the proxy relays the address only under such a grant: it
        // names this computer, other than the program's own web server
        // (StreamProxy::needsGrant).
        virtual bool needsGrant(const std::string& address) = 0;
        // The mobile user agent, also while the desktop one is on.
        virtual std::string mobileUserAgent() = 0;
        // "Report Video": the support mail naming the video and its page,
        // handed to the user's mail program; `handedOff` false when none
        // took it. Runs `done` on the main thread.
        virtual void reportVideo(const app::FoundVideo& video, std::function<void(bool handedOff)> done) = 0;

    protected:
        ~Services() = default;
    };

    VideoHandoff(app::CastSession& session, CastPicker& picker, AlertPresenter& alerts,
                 app::HandoffRequests& requests, Page& page, Services& services, app::product::VideoHosts hosts = {});

    // A tap on a found video's row (app.cast-video).
    void pick(const app::FoundVideo& video);
    // The share popover's "Cast now": the first found video afresh.
    void castNowFromActivity();
    void castNow(const app::FoundVideo& video);
    // The session's load question came due; its answer acts only on the
    // hand-over it asked about.
    void showLoadQuestion();
    // The hand-over it asked about went.
    void withdrawLoadQuestion();
    // The TV reported an error for the cast video: the next rung, or the
    // load failure when none is left.
    void retryCast();
    void showLoadFailed();
    // Answers of tags 109 and 113; false for any other tag (the load
    // question is answered by the closure it was shown with).
    bool answer(const AlertAnswer& answer);

    // A pick is being worked out (its requests are under way).
    bool inProgress() const { return inProgress_; }

private:
    // Runs one step of the plan.
    void run(app::HandoffPlan::Step step);
    // The address the TV gets for a hand-over step, and in `relayed` what
    // keeps its origin relayed; none when it is on this computer and the
    // proxy may not relay it.
    std::optional<std::string> addressFor(const app::HandoffPlan::Step& step, app::ServingLease& relayed);
    void handOver(const std::string& url, const std::string& metadata, app::ServingLease relayed);
    // "Not Connected", offering to cast the video after the join; a cast
    // that failed for it is told as a failure.
    void showNotConnected(const app::FoundVideo& video, bool castFailed = false);
    void loadQuestionAnswered(std::uint64_t handOver, bool loaded);
    void loadFailed();
    // The video is on this computer but not on its page's origin.
    void notRelayed();
    void report();
    void present(Alert alert);
    // A later cast was asked for.
    void turnEnded();
    // Runs the plan's next step with an answer that came back, while the
    // hand-off lives.
    template <typename Answer>
    std::function<void(Answer)> then(std::function<app::HandoffPlan::Step(Answer)> next);

    app::CastSession& session_;
    CastPicker& picker_;
    AlertPresenter& alerts_;
    app::HandoffRequests& requests_;
    Page& page_;
    Services& services_;
    app::product::VideoHosts hosts_;
    app::HandoffPlan plan_;
    // Keeps the picked video's playlist served while the plan reads it and
    // until the session takes it with the hand-over.
    app::ServingLease serving_;
    // Held while inProgress_.
    app::HandOverUnderWay underWay_;
    // The pick's turn: a later cast asked for, through any door, ends it.
    app::CastTurns::Turn turn_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
    bool inProgress_ = false;
};

} // namespace orbelle::ui
