#pragma once

// How a picked found video reaches the TV, as steps and no I/O: its address
// as found, or the video site's manifest in place of its MP4; directly,
// after asking its server, or as an HLS stream; through the stream proxy
// when the rules or a retry say so, and always when the TV would read its
// host as itself (this computer's loopback); the quality choice of a
// master playlist and what each of its buttons does. The hand-off runs
// each step (a request, the proxy's hand-out, the session's hand-over, an
// alert) and hands the answer back. One plan lives as long as the
// hand-off: a variant picked in the quality choice is used again by a
// retry through the proxy. The retries climb `nextRung`.

#include "app/base/ProductAddresses.h"
#include "app/cast/FoundVideo.h"
#include "app/cast/HlsMasterPlaylist.h"

#include <optional>
#include <string>
#include <vector>

namespace orbelle::app {

// Where one found video stands on the retry ladder (its CastRecord's rung).
struct HandoffRung {
    // The video goes through the stream proxy.
    bool throughProxy = false;
    // It goes as an HLS stream, without asking its server.
    bool asHls = false;
    bool operator==(const HandoffRung&) const = default;
};

class HandoffPlan {
public:
    // How a hand-over reaches the TV.
    enum class Route {
        Direct,
        // The stream proxy's address, "%2f" travelling as "%252f".
        Proxy,
        // The stream proxy's address with the slashes as they are.
        ProxyKeepingSlashes,
    };

    struct Step {
        enum class Kind {
            // Nothing more to do.
            Done,
            // The found address is no URL: the load-failure alert.
            NoUrl,
            // Read the video site's page in the address field for the
            // manifest of the MP4 at `address`.
            AskVideoSite,
            // Ask the server whether `address` is an HLS playlist.
            Probe,
            // Read the variants of the master playlist at `address`.
            ReadMaster,
            // The quality choice: variants() and offersExpert4().
            AskQuality,
            // Hand `address` with `metadata` to the TV by `route`.
            HandOver,
        };
        Kind kind = Kind::Done;
        std::string address;
        std::string metadata;
        Route route = Route::Direct;
        // The rules sent the video through the proxy: its record's rung
        // says so before the step runs.
        bool useProxy = false;

        bool operator==(const Step&) const = default;
    };

    // What a button of the quality choice on screen does.
    enum class QualityButton { Adaptive, Variant, Expert3, Expert4, None };

    explicit HandoffPlan(product::VideoHosts hosts = {});

    // The video was picked and marked on the TV's side.
    Step start(const FoundVideo& video, HandoffRung rung);
    // The video site's page named this manifest (none: it named none).
    Step videoSiteAnswered(const std::optional<std::string>& manifest, HandoffRung rung);
    Step probeAnswered(bool playlist, HandoffRung rung);
    // The master playlist's variants (none when it could not be read); the
    // choice offers those with an address.
    Step masterRead(std::vector<HlsVariant> variants);
    // Button `index` of the quality choice.
    Step qualityChosen(int index, HandoffRung rung);

    // "Adaptive quality" (0), the variants (1..n), "Expert 3" (n + 1), and
    // "Expert 4" (n + 2) when offered.
    QualityButton qualityButton(int index) const;
    const std::vector<HlsVariant>& variants() const { return variants_; }
    bool offersExpert4() const { return expert4Offered_; }
    // The video being cast.
    const FoundVideo& video() const { return video_; }

    // The next try after "No, please try again.": through the proxy, then
    // through the proxy as an HLS stream without probing; none: give up.
    static std::optional<HandoffRung> nextRung(HandoffRung rung);

private:
    // The address to cast is known: the proxy and format decisions.
    Step decide(const std::string& url, HandoffRung rung);
    Step direct(HandoffRung rung);
    Step hls(HandoffRung rung);
    Step master(HandoffRung rung);
    Step handOver(std::string address, Route route, std::string metadata) const;

    product::VideoHosts hosts_;
    FoundVideo video_;
    // The address cast (U): the found one, or the video site's manifest.
    std::string url_;
    std::string metadata_;
    // The quality choice's memory (`tmpUrl`, `tmpMetadata`, `tmpHlss`,
    // `tmpHls`, `tmpUrlYoutubeMp4`).
    std::string masterUrl_;
    std::optional<std::string> masterMetadata_;
    std::vector<HlsVariant> variants_;
    std::optional<HlsVariant> picked_;
    std::optional<std::string> videoSiteMp4_;
    bool expert4Offered_ = false;
};

} // namespace orbelle::app
