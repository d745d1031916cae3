#pragma once

#include "streaming/ProxyLimits.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace orbelle::streaming {

class OriginRegistry;
class RelayWorkers;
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
};

// The fetch of one request on a worker "download_thread" with the worker's
// libcurl handle, around curl_easy_perform: writes the TV's reply head once the origin's final
// head and the first body bytes are known, relays the body byte for byte
// under back-pressure, or rewrites a playlist whole. Every connection,
// redirects included, is checked against the address policy.
class UpstreamRelay {
public:
    UpstreamRelay(RelayRequest request, std::shared_ptr<RelayChannel> channel, OriginRegistry& origins,
                  RelayWorkers& workers, const ProxyLimits& limits, std::function<void(UpstreamRelay*)> finished);
    ~UpstreamRelay();
    UpstreamRelay(const UpstreamRelay&) = delete;
    UpstreamRelay& operator=(const UpstreamRelay&) = delete;

    void start();
    // Ends the fetch soon; any thread.
    void cancel();
    // Waits until the fetch and its finished call are over.
    void join();

    // libcurl's callbacks (C trampolines reach them).
    size_t onHeader(const char* data, size_t size);
    size_t onBody(const char* data, size_t size);
    bool onProgress();
    int openSocket(int family, int type, int protocol, const void* address);
    void closeSocket(int socket);

private:
    enum class Mode { AwaitingHead, Sniffing, Passing, Playlist };

    void run(void* curl);
    void perform(void* curl);
    void decideMode();
    UpstreamReply reply() const;
    bool passOn(std::string bytes);
    void writeRelayedHead();
    void finishPlaylist();

    RelayRequest request_;
    std::shared_ptr<RelayChannel> channel_;
    OriginRegistry& origins_;
    const ProxyLimits& limits_;
    RelayWorkers& workers_;
    std::function<void(UpstreamRelay*)> finished_;
    std::atomic<bool> cancelled_{false};
    std::mutex doneMutex_;
    std::condition_variable doneChanged_;
    bool started_ = false;
    bool done_ = false;

    void* curl_ = nullptr;
    std::mutex socketsMutex_;
    std::set<int> sockets_;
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
