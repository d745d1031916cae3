#pragma once

#include "streaming/AddressPolicy.h"
#include "streaming/ProxyLimits.h"
#include "streaming/UpstreamLoop.h"

#include <curl/curl.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace orbelle::streaming {

class OriginRegistry;
struct UpstreamReply;
class PlaylistRewriter;
class RelayChannel;

// What one relay fetches and how it presents itself upstream.
struct RelayRequest {
    std::string url;
    std::string userAgent;
    std::string referer;  // empty: no Referer and no Origin header
    std::string range;    // empty: no Range header
    // Where rewritten playlist lines send the TV.
    std::string proxyHost;
    uint16_t proxyPort = 0;
    // The inside services the address policy lets through.
    std::vector<AddressPolicy::Exception> servicesInside;
    // The TVs' addresses, refused like this machine's own.
    std::vector<std::string> tvAddresses;
};

// The fetch of one request, a libcurl transfer on the socket thread's
// UpstreamLoop: writes the TV's reply head once the origin's final head and
// the first body bytes are known, relays the body byte for byte, pausing
// the transfer while the TV's write queue is full, or rewrites a playlist
// whole. A body the fetch fails in the middle of is cut: the TV's
// connection is reset, never closed as if the body were whole. Every
// connection, redirects included, is checked against the address policy.
// Socket thread only.
class UpstreamRelay final : private UpstreamLoop::Transfer {
public:
    // finished is called once, when the fetch ended or was cancelled.
    UpstreamRelay(RelayRequest request, std::shared_ptr<RelayChannel> channel, OriginRegistry& origins,
                  UpstreamLoop& loop, const ProxyLimits& limits, std::function<void(UpstreamRelay*)> finished);
    ~UpstreamRelay();
    UpstreamRelay(const UpstreamRelay&) = delete;
    UpstreamRelay& operator=(const UpstreamRelay&) = delete;

    void start();
    // Ends the fetch now.
    void cancel();

    // libcurl's callbacks (C trampolines reach them).
    size_t onHeader(const char* data, size_t size);
    size_t onBody(const char* data, size_t size);
    int openSocket(int family, int type, int protocol, const void* address);
    void closeSocket(int socket);

private:
    enum class Mode { AwaitingHead, Sniffing, Passing, Playlist };

    void configure(const struct curl_slist* headers);
    void transferDone(CURLcode result) override;
    void conclude(CURLcode result);
    void decideMode();
    UpstreamReply reply() const;
    void writeRelayedHead();
    void finishPlaylist();
    void resume();

    RelayRequest request_;
    std::shared_ptr<RelayChannel> channel_;
    OriginRegistry& origins_;
    UpstreamLoop& loop_;
    const ProxyLimits& limits_;
    std::function<void(UpstreamRelay*)> finished_;

    CURL* curl_ = nullptr;
    std::unique_ptr<curl_slist, void (*)(curl_slist*)> headers_;
    bool running_ = false;
    bool ended_ = false;
    bool cancelled_ = false;
    bool paused_ = false;
    bool refusedAddress_ = false;

    struct Head {
        std::optional<std::string> contentType, acceptRanges, contentRange;
    } head_;
    Mode mode_ = Mode::AwaitingHead;
    std::string sniffed_;
    std::unique_ptr<PlaylistRewriter> rewriter_;
    bool playlistTooLarge_ = false;
    bool headWritten_ = false;
};

} // namespace orbelle::streaming
