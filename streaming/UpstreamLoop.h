#pragma once

#include <boost/asio/io_context.hpp>
#include <boost/asio/posix/stream_descriptor.hpp>
#include <boost/asio/steady_timer.hpp>

#include <curl/curl.h>

#include <cstddef>
#include <map>
#include <memory>
#include <optional>
#include <vector>

namespace orbelle::streaming {

// libcurl's multi interface driven by the proxy's io_context: the origins'
// sockets and libcurl's timer are waited for by the same loop as the TVs'
// sockets, so a relay never leaves that thread. Each wait for a socket
// looks at its state anew, so a socket libcurl left readable is taken up
// again. No connection is shared between transfers. Loop thread only, from
// construction to destruction (both may happen on another thread while the
// loop does not run).
class UpstreamLoop {
public:
    // What a transfer hears at its end.
    class Transfer {
    public:
        virtual void transferDone(CURLcode result) = 0;

    protected:
        ~Transfer() = default;
    };

    // Keeps up to keptHandles easy handles from transfer to transfer.
    UpstreamLoop(boost::asio::io_context& io, size_t keptHandles);
    ~UpstreamLoop();
    UpstreamLoop(const UpstreamLoop&) = delete;
    UpstreamLoop& operator=(const UpstreamLoop&) = delete;

    // A handle with no options set; null when libcurl cannot make one.
    CURL* takeHandle();
    // Ends the handle's transfer if it still runs, and keeps the handle.
    void giveBack(CURL* handle);
    // Starts the transfer the handle describes; its end reaches transfer
    // once, unless remove() comes first (also from within add()). False
    // when libcurl refuses it.
    bool add(CURL* handle, Transfer& transfer);
    // Ends a transfer before its end, silently. Also from within one of
    // libcurl's callbacks: the handle leaves libcurl once that call returns.
    void remove(CURL* handle);
    // Lets a transfer that its write callback paused go on.
    void resume(CURL* handle);
    // A socket of libcurl's is about to be closed: the loop lets go of it.
    void forget(curl_socket_t socket);

private:
    // One of libcurl's sockets, watched by the loop without owning it.
    struct Watch {
        explicit Watch(boost::asio::io_context& io) : descriptor(io) {}
        boost::asio::posix::stream_descriptor descriptor;
        int wanted = 0;  // CURL_POLL_IN and CURL_POLL_OUT bits
        bool reading = false;
        bool writing = false;
    };

    static int onSocket(CURL* handle, curl_socket_t socket, int what, void* user, void* socketData);
    static int onTimer(CURLM* multi, long timeoutMs, void* user);

    void watch(curl_socket_t socket, int what);
    void arm(curl_socket_t socket, const std::shared_ptr<Watch>& watch);
    void ready(curl_socket_t socket, const std::weak_ptr<Watch>& watch, int event);
    void setTimer(long timeoutMs);
    // One call into libcurl for the socket (or its timer), then the ends it
    // reported.
    void act(curl_socket_t socket, int events);
    void removeDeferred();
    void reportEnds();

    boost::asio::io_context& io_;
    const size_t keptHandles_;
    CURLM* multi_ = nullptr;
    boost::asio::steady_timer timer_;
    std::map<CURL*, Transfer*> transfers_;
    std::map<curl_socket_t, std::shared_ptr<Watch>> watched_;
    std::vector<CURL*> idle_;
    // Depth of calls into libcurl; removals wait until it is 0.
    int insideCurl_ = 0;
    std::vector<CURL*> deferred_;
    // The time-out libcurl asks for while a handle is added: the transfer
    // starts right after instead.
    bool adding_ = false;
    std::optional<long> timeoutAskedWhileAdding_;
};

} // namespace orbelle::streaming
