#include "ui/cast/VideoHandoff.h"

#include "sdk/cpp/base/MainThreadCheck.h"

#include "app/base/Localization.h"
#include "ui/cast/CastMessages.h"

namespace orbelle::ui {

namespace {
constexpr char kNoWifi[] = "0.0.0.0";
}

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

void VideoHandoff::pick(std::int64_t row) {
    TIDELINK_MAIN_THREAD_ONLY();
    const auto& state = session_.state();
    if (inProgress_ || page_.foundVideos().empty() || state.pendingUpdate || state.isSplashLoading)
        return;
    if (services_.wifiAddress() == kNoWifi) {
        present(CastMessages::notOnWifi());
        return;
    }
    if (!state.isConnected) {
        showNotConnected(row);
        return;
    }
    if (row == state.selectedVideo && session_.isMediaLoaded()) {
        session_.pauseCastMedia(session_.isPlayingMedia());
        return;
    }
    page_.stopPageVideo();
    castNow(row);
}

void VideoHandoff::castNowFromActivity() {
    TIDELINK_MAIN_THREAD_ONLY();
    session_.forgetPageVideo();
    page_.selectFirstRow();
    pick(0);
}

void VideoHandoff::castNow(std::int64_t index) {
    TIDELINK_MAIN_THREAD_ONLY();
    page_.removeActivityOverlay();
    const auto& state = session_.state();
    const auto videos = page_.foundVideos();
    if (inProgress_ || videos.empty() || state.pendingUpdate)
        return;
    if (services_.wifiAddress() == kNoWifi) {
        present(CastMessages::notOnWifi());
        return;
    }
    if (!state.isConnected) {
        showNotConnected(index);
        return;
    }
    if (index < 0 || static_cast<std::size_t>(index) >= videos.size())
        return;
    session_.castFoundVideo(index);
    run(plan_.start(videos[static_cast<std::size_t>(index)], session_.retryRung()));
}

void VideoHandoff::showNotConnected(std::int64_t row) {
    const auto videos = page_.foundVideos();
    if (row < 0 || static_cast<std::size_t>(row) >= videos.size()) {
        picker_.showNotConnected();
        return;
    }
    // The video the user asked for goes once the TV they connect to joined;
    // it is found again by its address, the list may have changed meanwhile.
    picker_.showNotConnected(
        [this, alive = std::weak_ptr<bool>(alive_), address = videos[static_cast<std::size_t>(row)].address] {
            if (!alive.lock())
                return;
            const auto now = page_.foundVideos();
            for (std::size_t index = 0; index < now.size(); ++index) {
                if (now[index].address == address) {
                    pick(static_cast<std::int64_t>(index));
                    return;
                }
            }
        });
}

template <typename Answer>
std::function<void(Answer)> VideoHandoff::then(std::function<Step(Answer)> next) {
    return [this, alive = std::weak_ptr<bool>(alive_), next = std::move(next)](Answer answer) {
        if (alive.lock())
            run(next(std::move(answer)));
    };
}

void VideoHandoff::run(Step step) {
    if (step.useProxy)
        session_.useProxy();
    inProgress_ = false;
    const std::string& referer = plan_.video().referer;
    switch (step.kind) {
    case Step::Kind::Done:
        return;
    case Step::Kind::NoUrl:
        session_.foundVideoFailed();
        loadFailed();
        return;
    case Step::Kind::AskVideoSite:
        inProgress_ = true;
        requests_.videoSiteManifest(page_.fieldText(), hosts_,
                                    then<std::optional<std::string>>([this](std::optional<std::string> manifest) {
                                        return plan_.videoSiteAnswered(manifest, session_.retryRung());
                                    }));
        return;
    case Step::Kind::Probe:
        inProgress_ = true;
        requests_.probe(step.address, services_.mobileUserAgent(), referer, then<bool>([this](bool playlist) {
                            return plan_.probeAnswered(playlist, session_.retryRung());
                        }));
        return;
    case Step::Kind::ReadMaster:
        inProgress_ = true;
        requests_.readMaster(step.address, services_.mobileUserAgent(), referer,
                             then<std::vector<app::HlsVariant>>([this](std::vector<app::HlsVariant> variants) {
                                 return plan_.masterRead(std::move(variants));
                             }));
        return;
    case Step::Kind::AskQuality:
        page_.reloadList();
        present(CastMessages::qualityChoice(plan_.variants(), plan_.offersExpert4()));
        return;
    case Step::Kind::HandOver:
        handOver(addressFor(step), step.metadata);
        return;
    }
}

std::string VideoHandoff::addressFor(const Step& step) {
    using Route = app::HandoffPlan::Route;
    switch (step.route) {
    case Route::Direct:
        return step.address;
    case Route::Proxy:
    case Route::ProxyKeepingSlashes:
        return services_.proxyAddress(step.address, step.route == Route::Proxy, plan_.video().referer,
                                      services_.mobileUserAgent());
    }
    return step.address;
}

void VideoHandoff::handOver(const std::string& url, const std::string& metadata) {
    if (!session_.handOver(url, metadata, app::HandOverOptions::foundVideo()))
        picker_.showNotConnected();
}

void VideoHandoff::showLoadQuestion() {
    TIDELINK_MAIN_THREAD_ONLY();
    present(CastMessages::loadQuestion());
}

void VideoHandoff::loadFailed() { present(CastMessages::loadFailed(page_.framesButtonHidden())); }

void VideoHandoff::tryAgain() {
    const bool again = session_.climbRetryLadder();
    page_.reloadList();
    if (!again) {
        loadFailed();
        return;
    }
    castNow(0);
}

bool VideoHandoff::answer(const AlertAnswer& given) {
    TIDELINK_MAIN_THREAD_ONLY();
    if (!given.tag)
        return false;
    const auto& state = session_.state();
    switch (*given.tag) {
    case CastMessages::kLoadQuestion:
        // The rating prompt does nothing on this platform.
        session_.loadQuestionAnswered(given.button != 1);
        if (given.button == 1)
            tryAgain();
        return true;
    case CastMessages::kLoadFailed:
        page_.removeActivityOverlay();
        if (given.button == 0)
            page_.reloadPage();
        else if (page_.framesButtonHidden())
            present(CastMessages::plainMessage(
                app::tr("Thank you!"), app::tr("We will try to add support for that video as quick as possible.")));
        else
            page_.openFrameList();
        return true;
    case CastMessages::kQuality:
        if (!state.isConnected || !state.selectedPlayer) {
            picker_.showNotConnected();
            return true;
        }
        run(plan_.qualityChosen(given.button, session_.retryRung()));
        return true;
    default:
        return false;
    }
}

} // namespace orbelle::ui
