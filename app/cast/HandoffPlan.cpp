/*
 * Turns a picked found video into steps: start either asks the video site or calls decide, which
 * fixes the cast address and proxy flag and picks direct, probe or HLS. Each answer method resumes
 * from what the members kept, so its calls must follow the step kinds returned, and the master
 * address, metadata and picked variant survive into retries on the same plan.
 */
#include "app/cast/HandoffPlan.h"

#include "app/cast/CastMetadata.h"
#include "app/cast/FormatDecision.h"
#include "app/cast/UrlParts.h"
#include "app/cast/VideoAddress.h"
#include "streaming/OriginGrants.h"

namespace orbelle::app {

namespace {

HandoffPlan::Step only(HandoffPlan::Step::Kind kind, std::string address = {}) {
    HandoffPlan::Step step;
    step.kind = kind;
    step.address = std::move(address);
    return step;
}

} // namespace

HandoffPlan::HandoffPlan(product::VideoHosts hosts) : hosts_(std::move(hosts)) {}

HandoffPlan::Step HandoffPlan::handOver(std::string address, Route route, std::string metadata) const {
    Step step;
    step.kind = Step::Kind::HandOver;
    step.address = std::move(address);
    step.metadata = std::move(metadata);
    step.route = route;
    return step;
}

HandoffPlan::Step HandoffPlan::start(const FoundVideo& video, HandoffRung rung) {
    video_ = video;
    // video_ is stored before the URL check, so video() names the pick even when the step is
    // NoUrl.
    if (!VideoAddress::isUrl(video.address))
        return only(Step::Kind::NoUrl);
    metadata_ = CastMetadata::forVideo(video.page, video.title);
    if (VideoAddress::isVideoSiteMp4(video.address, hosts_)) {
        videoSiteMp4_ = video.address;
        return only(Step::Kind::AskVideoSite, video.address);
    }
    // Cleared so an earlier pick's video-site MP4 cannot be offered as Expert 4 for this video.
    videoSiteMp4_.reset();
    return decide(video.address, rung);
}

HandoffPlan::Step HandoffPlan::videoSiteAnswered(const std::optional<std::string>& manifest, HandoffRung rung) {
    return decide(manifest.value_or(video_.address), rung);
}

HandoffPlan::Step HandoffPlan::decide(const std::string& url, HandoffRung rung) {
    url_ = url;
    const auto parts = UrlParts::parse(url);
    // Never cleared here: a proxy an earlier answer asked for stays. The TV
    // would read this computer's loopback as its own: such an address a
    // page named goes only through the proxy (a playlist a page built is
    // served at the address this program gives the TV for itself).
    const bool useProxy = FormatDecision::needsProxy(parts ? parts->host : std::string(), video_.referer, hosts_) ||
                          (video_.kind == FoundVideo::Kind::Address && streaming::OriginGrants::namesTheTvItself(url));
    if (useProxy)
        rung.throughProxy = true;
    Step step;
    if (rung.asHls) {
        step = hls(rung);
    } else {
        switch (FormatDecision::byAddress(url)) {
        case FormatDecision::Path::Direct:
            step = direct(rung);
            break;
        case FormatDecision::Path::Hls:
            step = hls(rung);
            break;
        case FormatDecision::Path::Probe:
            step = only(Step::Kind::Probe, url);
            break;
        }
    }
    // useProxy reports only what the rules said; a retry rung's throughProxy alone leaves it
    // false, though the route below still goes through the proxy.
    step.useProxy = useProxy;
    return step;
}

HandoffPlan::Step HandoffPlan::probeAnswered(bool playlist, HandoffRung rung) {
    return playlist ? hls(rung) : direct(rung);
}

HandoffPlan::Step HandoffPlan::direct(HandoffRung rung) {
    // Clearing the quality choice's memory keeps a later proxy retry of the HLS path from reusing
    // a stale variant.
    masterUrl_.clear();
    masterMetadata_.reset();
    picked_.reset();
    variants_.clear();
    return handOver(url_, rung.throughProxy ? Route::Proxy : Route::Direct, metadata_);
}

HandoffPlan::Step HandoffPlan::hls(HandoffRung rung) {
    if (rung.throughProxy) {
        // A variant picked earlier keeps being used, its slashes as they
        // are.
        if (picked_ && !picked_->url.empty())
            return handOver(picked_->url, Route::ProxyKeepingSlashes, metadata_);
        return handOver(url_, Route::Proxy, metadata_);
    }
    // Only the path without the proxy reads the master: it remembers the address and metadata that
    // Adaptive and Expert 3 hand over later.
    masterUrl_ = url_;
    masterMetadata_ = metadata_;
    picked_.reset();
    return only(Step::Kind::ReadMaster, url_);
}

HandoffPlan::Step HandoffPlan::masterRead(std::vector<HlsVariant> variants) {
    // An unreadable master goes directly as is; if every variant lacked an address, the choice
    // still comes, with no variant buttons.
    if (variants.empty()) {
        variants_.clear();
        return handOver(url_, Route::Direct, metadata_);
    }
    // A variant without an address is not offered: its button would cast
    // the master under the variant's name. The choice stays for the rest.
    std::erase_if(variants, [](const HlsVariant& variant) { return variant.url.empty(); });
    variants_ = std::move(variants);
    // Expert 4 is offered only when the video came as a video-site MP4, which it hands over in
    // place of the manifest.
    expert4Offered_ = videoSiteMp4_.has_value();
    return only(Step::Kind::AskQuality);
}

HandoffPlan::QualityButton HandoffPlan::qualityButton(int index) const {
    const int variants = static_cast<int>(variants_.size());
    // With two variants: 0 is Adaptive, 1 and 2 the variants, 3 Expert 3, 4 Expert 4 if offered,
    // and 5 or -1 None.
    if (index == 0)
        return QualityButton::Adaptive;
    if (index >= 1 && index <= variants)
        return QualityButton::Variant;
    if (index == variants + 1)
        return QualityButton::Expert3;
    if (index == variants + 2 && expert4Offered_)
        return QualityButton::Expert4;
    return QualityButton::None;
}

HandoffPlan::Step HandoffPlan::qualityChosen(int index, HandoffRung rung) {
    switch (qualityButton(index)) {
    case QualityButton::Adaptive:
        picked_.reset();
        return master(rung);
    case QualityButton::Variant:
        // index is 1..n here, so index - 1 is the variant's slot; the pick is kept for hls's proxy
        // retry.
        picked_ = variants_[static_cast<std::size_t>(index - 1)];
        if (!picked_->url.empty() && masterMetadata_)
            return handOver(picked_->url, Route::Direct, *masterMetadata_);
        return master(rung);
    case QualityButton::Expert3: {
        picked_.reset();
        // Expert 3 forces the master through the proxy and sets useProxy, so the record's rung
        // moves to the proxy before the step runs.
        rung.throughProxy = true;
        Step step = master(rung);
        step.useProxy = true;
        return step;
    }
    case QualityButton::Expert4:
        if (videoSiteMp4_ && masterMetadata_)
            return handOver(*videoSiteMp4_, Route::Direct, *masterMetadata_);
        return Step{};
    case QualityButton::None:
        return Step{};
    }
    return Step{};
}

HandoffPlan::Step HandoffPlan::master(HandoffRung rung) {
    // Without a master read on this plan, as after a direct hand-off, a Done step is returned.
    if (masterUrl_.empty() || !masterMetadata_)
        return Step{};
    return handOver(masterUrl_, rung.throughProxy ? Route::Proxy : Route::Direct, *masterMetadata_);
}

std::optional<HandoffRung> HandoffPlan::nextRung(HandoffRung rung) {
    // The ladder: {false,false} goes to {true,false}, {false,true} and {true,false} go to
    // {true,true}, and {true,true} has no next rung.
    if (rung.throughProxy && rung.asHls)
        return std::nullopt;
    if (rung.throughProxy)
        return HandoffRung{true, true};
    return HandoffRung{true, rung.asHls};
}

} // namespace orbelle::app
