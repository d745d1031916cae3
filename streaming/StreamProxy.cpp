/*
 * Runs the relay's accept loop, connections and upstream fetches on one asio io_context served by
 * a single thread, with the public StreamProxy forwarding each call to Impl. start opens an IPv4
 * listener on a port the system picks and queues the first accept. Each accepted socket becomes a
 * ProxyConnection that calls back into Impl through ConnectionOwner on that thread, for example to
 * start a relay. handOut, grantPageOrigin and stop take lifecycleMutex_, so no registration or
 * grant slips into a run that is stopping. stop closes everything on the loop, joins the thread,
 * and then clears the socket-thread state.
 */
#include "streaming/StreamProxy.h"

#include "sdk/cpp/base/Logger.h"
#include "sdk/cpp/base/ThreadName.h"
#include "streaming/MachineAddresses.h"
#include "streaming/OriginGrants.h"
#include "streaming/OriginRegistry.h"
#include "streaming/ProxyConnection.h"
#include "streaming/RelayChannel.h"
#include "streaming/UpstreamLoop.h"
#include "streaming/UpstreamRelay.h"

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <curl/curl.h>

#include <algorithm>
#include <atomic>
#include <exception>
#include <future>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace orbelle::streaming {

namespace {

constexpr char kLogTag[] = "stream-proxy";

namespace asio = boost::asio;
using boost::system::error_code;

// curl_global_init runs at most once per process, however many proxies start; the once_flag makes
// concurrent first callers wait for it.
void initialiseCurlOnce() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

std::string originText(const Origin& origin) {
    return origin.scheme + "://" + origin.host + ":" + std::to_string(origin.port);
}

} // namespace

// Members above the socket-thread block are guarded by lifecycleMutex_ or are atomic. The
// socket-thread block is touched from the io thread only, and by stop() once that thread has been
// joined.
class StreamProxy::Impl : public ConnectionOwner {
public:
    Impl(ProxyEnvironment& environment, ProxyLimits limits)
        : environment_(environment), limits_(limits), origins_(limits.maxOrigins) {}

    ~Impl() override { stop(); }

    // A second start while running returns true and keeps the current port, origins and grants.
    bool start() {
        std::lock_guard lifecycle(lifecycleMutex_);
        if (running_) {
            return true;
        }
        // Built in locals so that a failed open, bind or listen leaves io_ and acceptor_ empty and
        // running_ false. Port 0 lets the system choose the port.
        auto io = std::make_unique<asio::io_context>(1);
        auto acceptor = std::make_unique<asio::ip::tcp::acceptor>(*io);
        error_code error;
        acceptor->open(asio::ip::tcp::v4(), error);
        if (!error) {
            acceptor->bind({asio::ip::address_v4::any(), 0}, error);
        }
        if (!error) {
            acceptor->listen(asio::socket_base::max_listen_connections, error);
        }
        if (error) {
            TPLOGE("cannot listen: %s", error.message().c_str());
            return false;
        }
        // Committed only after listen succeeded. hostCopy_ is cleared here because stop does not
        // clear it.
        io_ = std::move(io);
        acceptor_ = std::move(acceptor);
        port_ = acceptor_->local_endpoint().port();
        hostCopy_.clear();
        origins_.clear();
        grants_.clear();
        // Queued before the thread runs, so the first accept begins as soon as run() starts.
        accept();
        ioThread_ = std::thread([this] {
            tidelink::base::setCurrentThreadName("socketQueue");
            io_->run();
        });
        running_ = true;
        TPLOGI("listening on port %u", static_cast<unsigned>(port_.load()));
        return true;
    }

    void stop() {
        std::lock_guard lifecycle(lifecycleMutex_);
        if (!running_) {
            return;
        }
        // Cleared first, so running() reports false while the closing task is still pending.
        running_ = false;
        std::promise<void> closed;
        // The promise lives on this stack frame. Waiting on its future below keeps it alive until
        // the loop has run the task.
        asio::post(*io_, [this, &closed] {
            error_code ignored;
            acceptor_->close(ignored);
            // Iterates a copy, so the set can change while connections close.
            auto connections = connections_;
            for (const auto& connection : connections) {
                connection->close();
            }
            for (auto& [key, relay] : relays_) {
                relay->cancel();
            }
            closed.set_value();
        });
        // The loop must finish closing before it is stopped: io_->stop() would drop a task that
        // has not run yet.
        closed.get_future().wait();
        io_->stop();
        ioThread_.join();
        // Relays go before upstream_, since each relay was given a reference to it.
        relays_.clear();
        upstream_.reset();
        connections_.clear();
        relayOf_.clear();
        grantOf_.clear();
        acceptor_.reset();
        io_.reset();
        port_ = 0;
        origins_.clear();
        grants_.clear();
        TPLOGI("stopped");
    }

    bool running() const { return running_; }
    uint16_t port() const { return port_; }
    TvTraffic& tvTraffic() const { return *tvTraffic_; }

    std::string handOut(std::string_view originUrl, const RelayContext& context, SlashEncoding encoding) {
        // Registrations belong to one run: none may slip in while it stops.
        std::lock_guard lifecycle(lifecycleMutex_);
        // Read once, so the check and the address use the same port.
        uint16_t port = port_;
        if (!running_ || port == 0) {
            return {};
        }
        auto address = ProxyTarget::proxyAddress(originUrl, environment_.lanAddress(), port, encoding);
        // Empty when the address cannot be formed or the registry refuses the origin. Nothing is
        // registered when the address fails.
        if (!address || !origins_.add(originUrl, context)) {
            return {};
        }
        return *address;
    }

    uint64_t grantPageOrigin(std::string_view pageUrl, std::string_view videoUrl, std::vector<std::string> tvAddresses) {
        // Grants belong to one run, as hand-outs do.
        std::lock_guard lifecycle(lifecycleMutex_);
        if (!running_) {
            return 0;
        }
        const auto origin = OriginGrants::pageOrigin(pageUrl, machineAddresses());
        if (!origin || ProxyTarget::originOf(videoUrl) != origin) {
            return 0;
        }
        std::string tvs;
        // Space-joined addresses, used only in the log line.
        for (const std::string& address : tvAddresses) {
            tvs += (tvs.empty() ? "" : " ") + address;
        }
        const uint64_t grant = grants_.add(*origin, std::move(tvAddresses));
        if (grant != 0) {
            TPLOGI("relays %s, a page's own origin on this machine, to %s while its cast lasts",
                   originText(*origin).c_str(), tvs.c_str());
        }
        return grant;
    }

    bool needsGrant(std::string_view url) {
        // Reads the environment's current lists without the lifecycle lock. It works whether or
        // not the proxy runs.
        if (!OriginGrants::namesThisMachine(url, machineAddresses())) {
            return false;
        }
        const auto origin = ProxyTarget::originOf(url);
        const auto services = environment_.servicesInside();
        // Also true when the URL names this machine but has no parsable origin.
        return !origin || std::none_of(services.begin(), services.end(), [&](const AddressPolicy::Exception& service) {
            return service.host == origin->host && service.port == origin->port;
        });
    }

    void endGrant(uint64_t grant) {
        if (grant == 0) {
            return;
        }
        // Removed before the lock is taken, so a grant is dropped even while the proxy is stopped.
        grants_.remove(grant);
        std::lock_guard lifecycle(lifecycleMutex_);
        if (!running_) {
            return;
        }
        // What went under it ends with it, as when the TV hangs up.
        asio::post(*io_, [this, grant] {
            std::vector<std::shared_ptr<ProxyConnection>> ending;
            for (const auto& connection : connections_) {
                auto under = grantOf_.find(connection.get());
                if (under != grantOf_.end() && under->second == grant) {
                    ending.push_back(connection);
                }
            }
            for (const auto& connection : ending) {
                connection->close();
            }
        });
        TPLOGI("grant %llu ended", static_cast<unsigned long long>(grant));
    }

    // ConnectionOwner, on the socket thread.
    const std::string& hostCopy() const override { return hostCopy_; }

    void offerHostCopy(const std::string& target) override {
        // The previous host copy stays unless the target maps to an origin the registry allows.
        auto url = ProxyTarget::urlToFetch(target);
        if (url && origins_.allows(*url)) {
            hostCopy_ = target;
        }
    }

    void closeVideoDuplicates(const ProxyConnection& requester, const std::string& target) override {
        // Closes every other connection that answers video/mp4 for the same target, leaving the
        // requester's own.
        std::vector<std::shared_ptr<ProxyConnection>> doomed;
        for (const auto& connection : connections_) {
            if (connection.get() != &requester && connection->replyContentType() == "video/mp4" &&
                connection->host() == target) {
                doomed.push_back(connection);
            }
        }
        for (const auto& connection : doomed) {
            connection->close();
        }
    }

    bool originAllowed(const std::string& url) const override { return origins_.allows(url); }

    bool startRelay(const std::shared_ptr<ProxyConnection>& connection, const std::string& url,
                    const std::string& range) override {
        // At maxRelays the relay is refused and the caller gets false.
        if (relays_.size() >= limits_.maxRelays) {
            return false;
        }
        auto channel = std::make_shared<RelayChannel>(connection);
        // The Transfer counts this relay's bytes toward tvTraffic_ while the peer's address is the
        // TV's.
        connection->attachChannel(channel, TvTraffic::Transfer(tvTraffic_, connection->peerAddress()));
        // Registered when the connection checked it; a stop in between
        // forgot it, and the relay is cancelled with that stop.
        const RelayContext context = origins_.contextOf(url).value_or(RelayContext{});
        RelayRequest request;
        request.url = url;
        request.userAgent = context.userAgent;
        request.referer = context.referer;
        request.range = range;
        // Advertises the address the TV actually reached, falling back to the LAN address when the
        // connection has none.
        request.proxyHost = connection->localAddress().empty() ? environment_.lanAddress() : connection->localAddress();
        request.proxyPort = port_;
        request.servicesInside = environment_.servicesInside();
        request.tvAddresses = environment_.tvAddresses();
        // A grant matching both the URL and this peer adds its exception to this relay's
        // servicesInside only. Other relays and peers still refuse that origin.
        const auto granted = grants_.find(url, connection->peerAddress());
        if (granted) {
            request.servicesInside.push_back(granted->exception);
        }
        auto relay = std::make_unique<UpstreamRelay>(
            std::move(request), channel, origins_, upstream(), limits_,
            [this, executor = io_->get_executor()](UpstreamRelay* finished) {
                asio::post(executor, [this, finished] { reap(finished); });
            });
        // relayOf_ and grantOf_ hold raw pointers. relays_ owns the relay until reap or stop.
        relayOf_[connection.get()] = relay.get();
        UpstreamRelay* started = relay.get();
        if (granted) {
            grantOf_[connection.get()] = granted->grant;
        }
        relays_.emplace(started, std::move(relay));
        started->start();
        return true;
    }

    // On the loop. libcurl is opened by its first call, which is here, at
    // the first relay: loading it while the program starts would hold up
    // the start's own threads and mappings.
    UpstreamLoop& upstream() {
        // One UpstreamLoop per run, created on first use. It keeps up to maxRelays idle curl
        // handles.
        if (!upstream_) {
            initialiseCurlOnce();
            upstream_ = std::make_unique<UpstreamLoop>(*io_, limits_.maxRelays);
        }
        return *upstream_;
    }

    void connectionClosed(const std::shared_ptr<ProxyConnection>& connection) override {
        // The cancelled relay stays in relays_ until its finish callback has it reaped.
        connections_.erase(connection);
        grantOf_.erase(connection.get());
        auto relay = relayOf_.find(connection.get());
        if (relay != relayOf_.end()) {
            relay->second->cancel();
            relayOf_.erase(relay);
        }
    }

private:
    void accept() {
        acceptor_->async_accept([this](const error_code& error, asio::ip::tcp::socket socket) {
            // Aborted, or the acceptor closed by stop: the loop ends with no new accept. Any other
            // error skips that socket and accepts again.
            if (error == asio::error::operation_aborted || !acceptor_->is_open()) {
                return;
            }
            if (!error) {
                admit(std::move(socket));
            }
            accept();
        });
    }

    void admit(asio::ip::tcp::socket socket) {
        error_code ignored;
        // A socket whose peer cannot be read is dropped; its destructor closes it.
        auto peer = socket.remote_endpoint(ignored);
        if (ignored) {
            return;
        }
        std::string peerAddress = peer.address().to_string();
        size_t fromPeer = 0;
        for (const auto& connection : connections_) {
            fromPeer += connection->peerAddress() == peerAddress ? 1 : 0;
        }
        if (connections_.size() >= limits_.maxConnections || fromPeer >= limits_.maxConnectionsPerPeer) {
            TPLOGW("closed a connection from %s: too many connections", peerAddress.c_str());
            socket.close(ignored);
            return;
        }
        // connections_ keeps the connection alive until connectionClosed erases it.
        auto connection = std::make_shared<ProxyConnection>(std::move(socket), peerAddress, *this, limits_);
        connections_.insert(connection);
        connection->start();
    }

    // A relay whose fetch reached its end or was cancelled.
    void reap(UpstreamRelay* finished) {
        // An unknown pointer, already reaped or cleared by stop, is ignored.
        auto found = relays_.find(finished);
        if (found == relays_.end()) {
            return;
        }
        // Moved out, so the relay is destroyed at the end of this call, after relayOf_ no longer
        // names it.
        std::unique_ptr<UpstreamRelay> relay = std::move(found->second);
        relays_.erase(found);
        std::erase_if(relayOf_, [finished](const auto& entry) { return entry.second == finished; });
    }

    ProxyEnvironment& environment_;
    const ProxyLimits limits_;
    OriginRegistry origins_;
    OriginGrants grants_;
    // Outlives the stops and every connection.
    const std::shared_ptr<TvTraffic> tvTraffic_ = std::make_shared<TvTraffic>();

    std::mutex lifecycleMutex_;
    std::atomic<bool> running_{false};
    // Atomic so running() and port() can read without the lock.
    std::atomic<uint16_t> port_{0};
    std::unique_ptr<asio::io_context> io_;
    std::unique_ptr<asio::ip::tcp::acceptor> acceptor_;
    std::thread ioThread_;

    // Socket thread only (and stop() once that thread ended).
    std::unique_ptr<UpstreamLoop> upstream_;
    // Owning set. Other maps are keyed by the raw connection pointer.
    std::set<std::shared_ptr<ProxyConnection>> connections_;
    std::string hostCopy_;
    std::map<const ProxyConnection*, UpstreamRelay*> relayOf_;
    std::map<UpstreamRelay*, std::unique_ptr<UpstreamRelay>> relays_;
    // The grant each TV connection's relay went under, when one.
    std::map<const ProxyConnection*, uint64_t> grantOf_;
};

StreamProxy::StreamProxy(ProxyEnvironment& environment, ProxyLimits limits)
    : impl_(std::make_unique<Impl>(environment, limits)) {}

StreamProxy::~StreamProxy() = default;

bool StreamProxy::start() { return impl_->start(); }
void StreamProxy::stop() { impl_->stop(); }
bool StreamProxy::running() const { return impl_->running(); }
uint16_t StreamProxy::port() const { return impl_->port(); }

std::string StreamProxy::handOut(std::string_view originUrl, const RelayContext& context, SlashEncoding encoding) {
    return impl_->handOut(originUrl, context, encoding);
}

uint64_t StreamProxy::grantPageOrigin(std::string_view pageUrl, std::string_view videoUrl,
                                      std::vector<std::string> tvAddresses) {
    return impl_->grantPageOrigin(pageUrl, videoUrl, std::move(tvAddresses));
}

void StreamProxy::endGrant(uint64_t grant) { impl_->endGrant(grant); }

bool StreamProxy::needsGrant(std::string_view url) { return impl_->needsGrant(url); }

// Goes straight to TvTraffic, whether or not the proxy runs, and survives stop and start.
void StreamProxy::tvCastTo(std::vector<std::string> tvAddresses) { impl_->tvTraffic().castTo(std::move(tvAddresses)); }

uint64_t StreamProxy::sentToTvCastTo() const { return impl_->tvTraffic().sent(); }

} // namespace orbelle::streaming
