#include "ui/cast/VideoHandoff.h"

#include "app/network/LanAddress.h"
#include "sdk/cpp/base/MainThreadCheck.h"

#include "app/base/Localization.h"
#include "streaming/OriginGrants.h"
#include "ui/cast/CastMessages.h"

namespace orbelle::ui {

using Step = app::HandoffPlan::Step;

VideoHandoff::VideoHandoff(app::CastSession& session, CastPicker& picker, AlertPresenter& alerts,
                           app::HandoffRequests& requests, Page& page, Services& services,
                           app::product::VideoHosts hosts)
    : session_(session), picker_(picker), alerts_(alerts), requests_(requests), page_(page), services_(services),
      hosts_(hosts), plan_(std::move(hosts)) {}

void VideoHandoff::present(Alert alert) {
    alerts_.present(std::move(alert), [this, alive = std::weak_ptr<bool>(alive_)](const AlertAnswer& given) {
        if (alive.lock())
            answer(given);
    });
}

void VideoHandoff::pick(const app::FoundVideo& video) {
    TIDELINK_MAIN_THREAD_ONLY();
    const auto& state = session_.state();
    if (inProgress_ || state.pendingUpdate || state.isSplashLoading)
        return;
    if (services_.wifiAddress() == app::LanAddress::kNone) {
        present(CastMessages::notOnWifi());
        return;
    }
    if (!state.isConnected) {
        showNotConnected(video);
        return;
    }
    if (app::CastRecord::marks(state.record, video) && session_.isMediaLoaded()) {
        session_.pauseCastMedia(session_.isPlayingMedia());
        return;
    }
    page_.stopPageVideo();
    // The latest cast asked for: whatever was asked before ends here.
    turn_ = session_.beginCast([this, alive = std::weak_ptr<bool>(alive_)](app::CastTurns::Ending) {
        if (alive.lock())
            turnEnded();
    });
    castNow(video);
}

void VideoHandoff::turnEnded() {
    // A later cast was asked for, or the user stopped: nothing of this one
    // is asked or handed over any more, and what it set in the session goes.
    inProgress_ = false;
    underWay_ = {};
    serving_.end();
    alerts_.withdraw(CastMessages::kQuality);
    session_.foundVideoPickEnded();
}

void VideoHandoff::castNowFromActivity() {
    TIDELINK_MAIN_THREAD_ONLY();
    session_.recordEvent({app::CastRecord::Event::Kind::Forgotten});
    page_.selectFirstRow();
    const auto videos = page_.foundVideos();
    if (!videos.empty())
        pick(videos.front());
}

void VideoHandoff::castNow(const app::FoundVideo& video) {
    TIDELINK_MAIN_THREAD_ONLY();
    page_.removeActivityOverlay();
    const auto& state = session_.state();
    if (inProgress_ || state.pendingUpdate)
        return;
    if (services_.wifiAddress() == app::LanAddress::kNone) {
        present(CastMessages::notOnWifi());
        return;
    }
    if (!state.isConnected) {
        showNotConnected(video);
        return;
    }
    session_.castFoundVideo(video);
    // A playlist the page built is served from the pick on (the plan reads
    // it too), and never before.
    serving_ = page_.serveCapture(video);
    if (video.kind != app::FoundVideo::Kind::Address && !serving_) {
        session_.recordEvent({app::CastRecord::Event::Kind::Failed});
        loadFailed();
        return;
    }
    run(plan_.start(video, session_.retryRung()));
}

void VideoHandoff::showNotConnected(const app::FoundVideo& video, bool castFailed) {
    // The video the user asked for goes once the TV they connect to joined;
    // it is found again in the list, which may have changed meanwhile.
    picker_.showNotConnected([this, alive = std::weak_ptr<bool>(alive_), video] {
        if (!alive.lock())
            return;
        for (const auto& now : page_.foundVideos()) {
            if (now.isSameVideo(video)) {
                pick(now);
                return;
            }
        }
    }, castFailed);
}

template <typename Answer>
std::function<void(Answer)> VideoHandoff::then(std::function<Step(Answer)> next) {
    // Judged by the pick it was asked for, not by the one current when it
    // comes.
    return [this, alive = std::weak_ptr<bool>(alive_), asker = turn_.watch(), next = std::move(next)](Answer answer) {
        if (alive.lock() && asker.current())
            run(next(std::move(answer)));
    };
}

void VideoHandoff::run(Step step) {
    if (step.useProxy)
        session_.recordEvent({app::CastRecord::Event::Kind::UseProxy});
    // While a request is out the TV may still get a video: the program
    // stays for it, whatever happens to the window meanwhile.
    const bool asks =
        step.kind == Step::Kind::AskVideoSite || step.kind == Step::Kind::Probe || step.kind == Step::Kind::ReadMaster;
    inProgress_ = asks;
    underWay_ = asks ? session_.handOverUnderWay() : app::HandOverUnderWay();
    const std::string& referer = plan_.video().referer;
    switch (step.kind) {
    case Step::Kind::Done:
        serving_.end();
        return;
    case Step::Kind::NoUrl:
        serving_.end();
        session_.recordEvent({app::CastRecord::Event::Kind::Failed});
        loadFailed();
        return;
    case Step::Kind::AskVideoSite:
        requests_.videoSiteManifest(page_.fieldText(), hosts_,
                                    then<std::optional<std::string>>([this](std::optional<std::string> manifest) {
                                        return plan_.videoSiteAnswered(manifest, session_.retryRung());
                                    }));
        return;
    case Step::Kind::Probe:
        requests_.probe(step.address, services_.mobileUserAgent(), referer, then<bool>([this](bool playlist) {
                            return plan_.probeAnswered(playlist, session_.retryRung());
                        }));
        return;
    case Step::Kind::ReadMaster:
        requests_.readMaster(step.address, services_.mobileUserAgent(), referer,
                             then<std::vector<app::HlsVariant>>([this](std::vector<app::HlsVariant> variants) {
                                 return plan_.masterRead(std::move(variants));
                             }));
        return;
    case Step::Kind::AskQuality:
        page_.reloadList();
        present(CastMessages::qualityChoice(plan_.variants(), plan_.offersExpert4()));
        return;
    case Step::Kind::HandOver: {
        app::ServingLease relayed;
        const auto address = addressFor(step, relayed);
        if (!address) {
            serving_.end();
            session_.recordEvent({app::CastRecord::Event::Kind::Failed});
            notRelayed();
            return;
        }
        handOver(*address, step.metadata, std::move(relayed));
        return;
    }
    }
}

std::optional<std::string> VideoHandoff::addressFor(const Step& step, app::ServingLease& relayed) {
    using Route = app::HandoffPlan::Route;
    // The TV would fetch its own loopback: whatever the route, never that,
    // for an address a page named. A playlist the page built is served at
    // the address this program gives the TV for itself.
    const bool namedByThePage = plan_.video().kind == app::FoundVideo::Kind::Address;
    if (step.route == Route::Direct && !(namedByThePage && streaming::OriginGrants::namesTheTvItself(step.address)))
        return step.address;
    // A page the user opened on this computer has its own origin relayed to
    // the TV being cast to, and nothing else of this computer.
    const auto& tv = session_.state().selectedPlayer;
    relayed = services_.relayPageOrigin(plan_.video().page, step.address,
                                        tv ? tv->addresses() : std::vector<std::string>{});
    if (!relayed && services_.needsGrant(step.address))
        return std::nullopt;
    return services_.proxyAddress(step.address, step.route != Route::ProxyKeepingSlashes, plan_.video().referer,
                                  services_.mobileUserAgent());
}

void VideoHandoff::handOver(const std::string& url, const std::string& metadata, app::ServingLease relayed) {
    auto options = app::HandOverOptions::foundVideo();
    // A cast asked for during the stop's pause goes instead.
    options.stillWanted = [alive = std::weak_ptr<bool>(alive_), asker = turn_.watch()] {
        return alive.lock() && asker.current();
    };
    if (!session_.handOver(url, metadata, std::move(options),
                           app::ServingLease::joined(std::move(serving_), std::move(relayed))))
        // The TV went while the pick was worked out: it failed.
        picker_.showNotConnected({}, true);
}

void VideoHandoff::showLoadQuestion() {
    TIDELINK_MAIN_THREAD_ONLY();
    const auto& record = session_.state().record;
    if (!record)
        return;
    // The answer is about this hand-over, and about no later one.
    alerts_.present(CastMessages::loadQuestion(),
                    answerWhileAlive(alive_, [this, handOver = record->handOver](const AlertAnswer& given) {
                        loadQuestionAnswered(handOver, given.button != 1);
                    }));
}

void VideoHandoff::withdrawLoadQuestion() {
    TIDELINK_MAIN_THREAD_ONLY();
    alerts_.withdraw(CastMessages::kLoadQuestion);
}

void VideoHandoff::loadQuestionAnswered(std::uint64_t handOver, bool loaded) {
    // The rating prompt does nothing on this platform.
    const auto effect = session_.recordEvent({app::CastRecord::Event::Kind::Answered, {}, loaded, handOver});
    if (effect == app::CastRecord::Effect::Retry)
        retryCast();
    else if (effect == app::CastRecord::Effect::GiveUp)
        showLoadFailed();
}

void VideoHandoff::loadFailed() { present(CastMessages::loadFailed(page_.framesButtonHidden())); }

void VideoHandoff::notRelayed() { present(CastMessages::notRelayedFromThisComputer()); }

void VideoHandoff::report() {
    services_.reportVideo(plan_.video(), [this, alive = std::weak_ptr<bool>(alive_)](bool handedOff) {
        if (!alive.lock())
            return;
        // Thanks only for a report the user has in hand.
        if (handedOff)
            present(plainAlert(
                app::tr("Thank you!"), app::tr("We will try to add support for that video as quick as possible.")));
        else
            present(plainAlert(app::tr("Report Video"),
                                               app::tr("No mail program took the report, so it was not sent.")));
    });
}

void VideoHandoff::showLoadFailed() {
    TIDELINK_MAIN_THREAD_ONLY();
    page_.reloadList();
    loadFailed();
}

void VideoHandoff::retryCast() {
    TIDELINK_MAIN_THREAD_ONLY();
    page_.reloadList();
    // The user asked for another cast since: that one goes, not this.
    if (!turn_.current())
        return;
    const auto& record = session_.state().record;
    if (!record)
        return;
    // Copied: the cast replaces the record.
    const app::FoundVideo video(record->video);
    if (!session_.state().isConnected) {
        // The TV went: the cast the user asked for failed, and is told as
        // such, with the window closed too.
        session_.recordEvent({app::CastRecord::Event::Kind::Failed});
        showNotConnected(video, true);
        return;
    }
    castNow(video);
}

bool VideoHandoff::answer(const AlertAnswer& given) {
    TIDELINK_MAIN_THREAD_ONLY();
    if (!given.tag)
        return false;
    const auto& state = session_.state();
    switch (*given.tag) {
    case CastMessages::kLoadFailed:
        page_.removeActivityOverlay();
        if (given.button == 0)
            page_.reloadPage();
        else if (page_.framesButtonHidden())
            report();
        else
            page_.openFrameList();
        return true;
    case CastMessages::kQuality:
        if (!state.isConnected || !state.selectedPlayer) {
            serving_.end();
            picker_.showNotConnected();
            return true;
        }
        // A later cast was asked for meanwhile: it goes instead.
        if (!turn_.current())
            return true;
        run(plan_.qualityChosen(given.button, session_.retryRung()));
        return true;
    default:
        return false;
    }
}

} // namespace orbelle::ui
