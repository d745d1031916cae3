#include "ui/cast/VideoHandoff.h"

#include "app/cast/CastMetadata.h"
#include "app/cast/FormatDecision.h"
#include "app/base/Localization.h"
#include "app/cast/UrlParts.h"
#include "app/cast/VideoAddress.h"
#include "ui/cast/CastMessages.h"

namespace orbelle::ui {

namespace {
constexpr char kNoWifi[] = "0.0.0.0";
}

// One pick on its way to the TV.
struct VideoHandoff::Cast {
    // The video as a URL (U) and as the text cast (W).
    std::string url;
    std::string text;
    std::string metadata;
};

VideoHandoff::VideoHandoff(app::CastSession& session, CastPicker& picker, AlertPresenter& alerts,
                           app::HandoffRequests& requests, Page& page, Services& services,
                           app::product::VideoHosts hosts)
    : session_(session), picker_(picker), alerts_(alerts), requests_(requests), page_(page), services_(services),
      hosts_(std::move(hosts)) {}

void VideoHandoff::present(Alert alert) {
    alerts_.present(std::move(alert), [this, alive = std::weak_ptr<bool>(alive_)](const AlertAnswer& given) {
        if (alive.lock())
            answer(given);
    });
}

std::string VideoHandoff::proxied(const std::string& origin, bool escapeSlashes) {
    return services_.proxyAddress(origin, escapeSlashes, referer_, services_.mobileUserAgent());
}

void VideoHandoff::pick(std::int64_t row) {
    const auto& state = session_.state();
    if (inProgress_ || page_.foundVideos().empty() || state.pendingUpdate || state.isSplashLoading)
        return;
    if (services_.wifiAddress() == kNoWifi) {
        present(CastMessages::notOnWifi());
        return;
    }
    if (!state.isConnected) {
        picker_.showNotConnected();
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
    auto& state = session_.state();
    state.tryProxy = false;
    state.tryHls = false;
    state.selectedVideo = -1;
    state.selectedVideoCopy = -1;
    page_.selectFirstRow();
    pick(0);
}

void VideoHandoff::castNow(std::int64_t index) {
    page_.removeActivityOverlay();
    auto& state = session_.state();
    const auto videos = page_.foundVideos();
    if (inProgress_ || videos.empty() || state.pendingUpdate)
        return;
    if (services_.wifiAddress() == kNoWifi) {
        present(CastMessages::notOnWifi());
        return;
    }
    if (!state.isConnected) {
        picker_.showNotConnected();
        return;
    }
    if (index < 0 || static_cast<std::size_t>(index) >= videos.size())
        return;
    state.streamPosition = -1;
    state.streamDuration = -1;
    state.isSplashLoaded = false;
    state.selectedVideo = index;
    state.selectedVideoCopy = index;

    const app::FoundVideo& video = videos[static_cast<std::size_t>(index)];
    referer_ = video.referer;
    const auto url = app::VideoAddress::isUrl(video.address) ? std::optional<std::string>(video.address)
                                                             : std::nullopt;
    if (!url) {
        state.tryProxy = false;
        state.tryHls = false;
        state.pendingUpdate = false;
        state.selectedVideo = -1;
        state.selectedVideoCopy = -1;
        loadFailed();
        return;
    }
    auto cast = std::make_shared<Cast>();
    cast->metadata = app::CastMetadata::forVideo(video.page, video.title);
    if (app::VideoAddress::isVideoSiteMp4(*url, hosts_)) {
        tmpUrlYoutubeMp4_ = *url;
        inProgress_ = true;
        requests_.videoSiteManifest(page_.fieldText(), hosts_,
                                    [this, alive = std::weak_ptr<bool>(alive_), cast, url = *url](auto manifest) {
                                        if (!alive.lock())
                                            return;
                                        continueWith(cast, manifest.value_or(url));
                                    });
        return;
    }
    tmpUrlYoutubeMp4_.reset();
    continueWith(cast, *url);
}

void VideoHandoff::continueWith(std::shared_ptr<Cast> cast, std::string url) {
    auto& state = session_.state();
    cast->url = url;
    cast->text = url;
    const auto parts = app::UrlParts::parse(cast->url);
    if (app::FormatDecision::needsProxy(parts ? parts->host : std::string(), referer_, hosts_))
        state.tryProxy = true;
    if (state.tryHls) {
        castHls(cast);
        return;
    }
    switch (app::FormatDecision::byAddress(cast->text)) {
    case app::FormatDecision::Path::Direct:
        castDirect(*cast);
        return;
    case app::FormatDecision::Path::Hls:
        castHls(cast);
        return;
    case app::FormatDecision::Path::Probe:
        inProgress_ = true;
        requests_.probe(cast->url, services_.mobileUserAgent(), referer_,
                        [this, alive = std::weak_ptr<bool>(alive_), cast](bool playlist) {
                            if (!alive.lock())
                                return;
                            if (playlist)
                                castHls(cast);
                            else
                                castDirect(*cast);
                        });
        return;
    }
}

void VideoHandoff::castDirect(const Cast& cast) {
    inProgress_ = false;
    tmpUrl_.clear();
    tmpMetadata_.reset();
    tmpHls_.reset();
    tmpHlss_.clear();
    handOver(session_.state().tryProxy ? proxied(cast.text) : cast.url, cast.metadata);
}

void VideoHandoff::castHls(std::shared_ptr<Cast> cast) {
    if (session_.state().tryProxy) {
        inProgress_ = false;
        // A variant picked earlier keeps being used, its slashes as they are.
        handOver(tmpHls_ ? proxied(tmpHls_->url, false) : proxied(cast->text), cast->metadata);
        return;
    }
    tmpUrl_ = cast->url;
    tmpMetadata_ = cast->metadata;
    tmpHls_.reset();
    inProgress_ = true;
    requests_.readMaster(cast->url, services_.mobileUserAgent(), referer_,
                         [this, alive = std::weak_ptr<bool>(alive_), cast](std::vector<app::HlsVariant> variants) {
                             if (!alive.lock())
                                 return;
                             inProgress_ = false;
                             tmpHlss_ = std::move(variants);
                             if (tmpHlss_.empty()) {
                                 handOver(cast->url, cast->metadata);
                                 return;
                             }
                             page_.reloadList();
                             expert4Offered_ = tmpUrlYoutubeMp4_.has_value();
                             present(CastMessages::qualityChoice(tmpHlss_, expert4Offered_));
                         });
}

void VideoHandoff::handOver(const std::string& url, const std::string& metadata) {
    if (!session_.handOver(url, metadata))
        picker_.showNotConnected();
}

void VideoHandoff::masterStep() {
    if (tmpUrl_.empty() || !tmpMetadata_)
        return;
    if (session_.state().tryProxy)
        tmpUrl_ = proxied(tmpUrl_);
    handOver(tmpUrl_, *tmpMetadata_);
}

void VideoHandoff::showLoadQuestion() { present(CastMessages::loadQuestion()); }

void VideoHandoff::loadFailed() { present(CastMessages::loadFailed(page_.framesButtonHidden())); }

void VideoHandoff::tryAgain() {
    auto& state = session_.state();
    state.selectedVideo = -1;
    state.selectedVideoCopy = -1;
    page_.reloadList();
    if (state.tryProxy && state.tryHls) {
        state.tryProxy = false;
        state.tryHls = false;
        loadFailed();
        return;
    }
    if (state.tryProxy)
        state.tryHls = true;
    else
        state.tryProxy = true;
    castNow(0);
}

bool VideoHandoff::answer(const AlertAnswer& given) {
    if (!given.tag)
        return false;
    auto& state = session_.state();
    switch (*given.tag) {
    case CastMessages::kLoadQuestion:
        state.videoloadPopup = false;
        if (given.button == 1) {
            tryAgain();
        } else {
            // The rating prompt does nothing on this platform.
            state.tryProxy = false;
            state.tryHls = false;
        }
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
    case CastMessages::kQuality: {
        if (!state.isConnected || !state.selectedPlayer) {
            picker_.showNotConnected();
            return true;
        }
        const int variants = static_cast<int>(tmpHlss_.size());
        const int button = given.button;
        if (button == 0) {
            tmpHls_.reset();
            masterStep();
        } else if (button <= variants) {
            tmpHls_ = tmpHlss_[static_cast<std::size_t>(button - 1)];
            if (!tmpHls_->url.empty() && tmpMetadata_)
                handOver(tmpHls_->url, *tmpMetadata_);
            else
                masterStep();
        } else if (button == variants + 1) {
            tmpHls_.reset();
            state.tryProxy = true;
            masterStep();
        } else if (button == variants + 2 && expert4Offered_ && tmpUrlYoutubeMp4_ && tmpMetadata_) {
            handOver(*tmpUrlYoutubeMp4_, *tmpMetadata_);
        }
        return true;
    }
    default:
        return false;
    }
}

} // namespace orbelle::ui
