#pragma once

#include "streaming/ProxyHeadParser.h"
#include "streaming/ProxyLimits.h"
#include "streaming/TvTraffic.h"

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>

#include <chrono>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace orbelle::streaming {

class ProxyConnection;
class RelayChannel;

// What a connection asks of the proxy that owns it; called on the socket
// thread only.
class ConnectionOwner {
public:
    virtual ~ConnectionOwner() = default;
    // The last absolute target an allowed request named; empty before.
    virtual const std::string& hostCopy() const = 0;
    // Takes the target when its origin may be fetched.
    virtual void offerHostCopy(const std::string& target) = 0;
    // Closes every other connection streaming a "video/mp4" reply for the
    // same target.
    virtual void closeVideoDuplicates(const ProxyConnection& requester, const std::string& target) = 0;
    virtual bool originAllowed(const std::string& url) const = 0;
    // Starts the relay of a complete head; false when the relay cap is met.
    virtual bool startRelay(const std::shared_ptr<ProxyConnection>& connection, const std::string& url,
                            const std::string& range) = 0;
    virtual void connectionClosed(const std::shared_ptr<ProxyConnection>& connection) = 0;
};

// One TV connection on the socket thread: reads the request head line by
// line under its deadlines, then writes what its relay posts, in order,
// and closes. One request per connection.
class ProxyConnection : public std::enable_shared_from_this<ProxyConnection> {
public:
    // peerAddress: the TV's address, as the accept found it.
    ProxyConnection(boost::asio::ip::tcp::socket socket, std::string peerAddress, ConnectionOwner& owner,
                    const ProxyLimits& limits);

    void start();
    void close();

    // Deliveries of the relay (through its channel), counted by `transfer`
    // as they reach the socket.
    void attachChannel(std::shared_ptr<RelayChannel> channel, TvTraffic::Transfer transfer);
    size_t deliverHead(std::string_view head, std::optional<std::string> rawContentType);
    // Writes what the socket takes at once when nothing is queued, so the
    // bytes are copied only when the TV lags; returns the bytes queued.
    size_t deliver(std::string_view bytes);
    void refuse(long status);
    void finishWrites();
    // Like finishWrites, but the connection is reset rather than closed, so
    // that a reply the relay could not finish never reads as whole.
    void cutAfterWrites();

    const std::string& host() const { return host_; }
    const std::string& replyContentType() const { return replyContentType_; }
    const std::string& peerAddress() const { return peerAddress_; }
    // The local IPv4 of this connection, as the TV reached us; empty when
    // unknown.
    const std::string& localAddress() const { return localAddress_; }
    bool isClosed() const { return closed_; }

private:
    void readLine();
    void onLine(const boost::system::error_code& error, size_t length);
    // Takes the first length bytes of the buffer as a head line; false once
    // the head is over (complete or closed).
    bool takeLine(size_t length);
    // The request rules applied after every head line; false when closed.
    bool applyTarget();
    void completeHead();
    void watchForHangUp();
    void enqueue(std::string bytes, bool counted);
    void writeNext();

    boost::asio::ip::tcp::socket socket_;
    boost::asio::steady_timer deadline_;
    ConnectionOwner& owner_;
    const ProxyLimits& limits_;
    std::string peerAddress_;
    std::string localAddress_;

    ProxyHeadParser parser_;
    std::string buffer_;
    size_t headBytes_ = 0;
    size_t headLines_ = 0;
    std::chrono::steady_clock::time_point headStart_;
    std::string host_;
    bool haveTarget_ = false;

    struct PendingWrite {
        std::string bytes;
        bool counted;
    };
    std::deque<PendingWrite> writes_;
    std::vector<std::string> spares_;
    bool writing_ = false;
    bool closeAfterWrites_ = false;
    bool resetOnClose_ = false;
    bool closed_ = false;
    char hangUpByte_[64];
    std::string replyContentType_;
    std::shared_ptr<RelayChannel> channel_;
    std::optional<TvTraffic::Transfer> transfer_;
};

} // namespace orbelle::streaming
