/*
 * Drives the Avahi client library for the Bonjour helper. open creates a simple-poll loop whose
 * wait releases the caller's mutex, and a client that keeps trying to reach the daemon. iterate
 * runs one pass of that loop, in which the Callbacks below turn library events into Events calls,
 * and it rebuilds the client after a failure. Browsers, resolvers and entry groups all belong to
 * the current client and are freed together when it fails or the backend closes. browse, resolve
 * and addRegistration refuse work until the client callback has reported the daemon running.
 */
#include "platform/linux/AvahiBackend.h"

#include "sdk/cpp/base/Logger.h"

#include <avahi-client/client.h>
#include <avahi-client/lookup.h>
#include <avahi-client/publish.h>
#include <avahi-common/address.h>
#include <avahi-common/error.h>
#include <avahi-common/simple-watch.h>
#include <avahi-common/strlst.h>

#include <poll.h>

#include <algorithm>
#include <cerrno>
#include <exception>

namespace tideplay {

namespace {

constexpr char kLogTag[] = "bonjour-helper";
constexpr char kDomain[] = "local";
// While a reconnect is pending, iterate waits at most this long, so the client is retried about
// every five seconds.
constexpr int kClientRetryMs = 5000;

AvahiProtocol toAvahiProtocol(int32_t protocol) {
    // Any value other than kIpv6 maps to IPv4.
    return protocol == BonjourHelperBackend::kIpv6 ? AVAHI_PROTO_INET6 : AVAHI_PROTO_INET;
}

int32_t fromAvahiProtocol(AvahiProtocol protocol) {
    return protocol == AVAHI_PROTO_INET6 ? BonjourHelperBackend::kIpv6 : BonjourHelperBackend::kIpv4;
}

// The helper's lock is held everywhere but in the wait itself, so other
// threads can reach the daemon while the loop sleeps.
int pollReleasingLock(struct pollfd* fds, unsigned int count, int timeout, void* userdata) {
    // userdata is the mutex given to open, so the loop must be iterated with that mutex held.
    auto* lock = static_cast<std::mutex*>(userdata);
    lock->unlock();
    const int result = ::poll(fds, count, timeout);
    // errno is kept across lock() because iterate reads it afterwards to tell EINTR from a real
    // error.
    const int savedErrno = errno;
    lock->lock();
    errno = savedErrno;
    return result;
}

} // namespace

// The C callbacks: each turns its userdata back into the backend and keeps
// every exception on this side of the C frames.
struct AvahiBackend::Callbacks {
    static void client(AvahiClient* client, AvahiClientState state, void* userdata) noexcept {
        auto* self = static_cast<AvahiBackend*>(userdata);
        try {
            switch (state) {
            case AVAHI_CLIENT_S_RUNNING:
                // client_ is stored here as well as in makeClient, so it is set however early the
                // running state arrives.
                self->client_ = client;
                // onDaemonRunning fires only on the change to running, and lostOnce_ tells the
                // listener whether the daemon had been lost before.
                if (!self->daemonRunning_) {
                    self->daemonRunning_ = true;
                    self->events_->onDaemonRunning(self->lostOnce_);
                }
                break;
            case AVAHI_CLIENT_FAILURE:
                TPLOGW("(Browse mDNS) : DNS-SD client failed: %s", avahi_strerror(avahi_client_errno(client)));
                self->daemonRunning_ = false;
                self->lostOnce_ = true;
                // The browser, resolvers and groups die with the client. Freeing and remaking the
                // client is left to the next iterate, which reconnect_ triggers.
                self->dropClientObjects();
                self->reconnect_ = true;
                self->events_->onDaemonLost();
                break;
            case AVAHI_CLIENT_CONNECTING:
                TPLOGI("(Browse mDNS) : waiting for the DNS-SD daemon");
                // The client waits for the daemon by itself; no loss is reported for this state.
                self->daemonRunning_ = false;
                break;
            case AVAHI_CLIENT_S_REGISTERING:
            case AVAHI_CLIENT_S_COLLISION:
                break;
            }
        } catch (const std::exception& e) {
            TPLOGE("DNS-SD client event dropped: %s", e.what());
        } catch (...) {
            TPLOGE("DNS-SD client event dropped");
        }
    }

    static void browse(AvahiServiceBrowser*, AvahiIfIndex interfaceIndex, AvahiProtocol protocol,
                       AvahiBrowserEvent event, const char* name, const char*, const char*, AvahiLookupResultFlags,
                       void* userdata) noexcept {
        auto* self = static_cast<AvahiBackend*>(userdata);
        try {
            switch (event) {
            case AVAHI_BROWSER_NEW:
            case AVAHI_BROWSER_REMOVE:
                // Appearance and removal share one listener call and differ only in its last flag;
                // a null name becomes an empty string.
                self->events_->onBrowseEvent(name == nullptr ? std::string() : std::string(name), interfaceIndex,
                                             fromAvahiProtocol(protocol), event == AVAHI_BROWSER_REMOVE);
                break;
            case AVAHI_BROWSER_FAILURE:
                TPLOGE("(BrowseCb mDNS) : BrowseBonjourCallBack failed %s", self->clientError().c_str());
                break;
            case AVAHI_BROWSER_CACHE_EXHAUSTED:
            case AVAHI_BROWSER_ALL_FOR_NOW:
                break;
            }
        } catch (const std::exception& e) {
            TPLOGE("DNS-SD browse event dropped: %s", e.what());
        } catch (...) {
            TPLOGE("DNS-SD browse event dropped");
        }
    }

    static void resolve(AvahiServiceResolver* resolver, AvahiIfIndex, AvahiProtocol protocol,
                        AvahiResolverEvent event, const char*, const char*, const char*, const char* hostName,
                        const AvahiAddress* address, uint16_t port, AvahiStringList* txt, AvahiLookupResultFlags,
                        void* userdata) noexcept {
        auto* self = static_cast<AvahiBackend*>(userdata);
        std::string name;
        bool found = false;
        try {
            // The answer is matched to its name by finding this resolver in a pending list. When
            // no list holds it, name stays empty and found stays false.
            for (auto& [pendingName, pending] : self->resolves_) {
                if (std::find(pending.resolvers.begin(), pending.resolvers.end(), resolver) ==
                    pending.resolvers.end()) {
                    continue;
                }
                name = pendingName;
                if (event != AVAHI_RESOLVER_FOUND) {
                    pending.lastError = self->clientError();
                    TPLOGD("(ResolveCb mDNS) : lookup of %s over IPv%d ended: %s", pendingName.c_str(),
                           protocol == AVAHI_PROTO_INET6 ? 6 : 4, pending.lastError.c_str());
                    break;
                }
                // Each answer overwrites host and port and adds one address. TXT entries are taken
                // from the first answer that has any.
                ResolvedAnnouncement& merged = pending.merged;
                found = true;
                pending.found = true;
                merged.name = pendingName;
                merged.host = hostName == nullptr ? std::string() : std::string(hostName);
                merged.port = port;
                if (address != nullptr) {
                    char text[AVAHI_ADDRESS_STR_MAX];
                    avahi_address_snprint(text, sizeof text, address);
                    merged.addresses.push_back({address->proto == AVAHI_PROTO_INET6, text});
                }
                if (merged.txtEntries.empty()) {
                    for (AvahiStringList* entry = txt; entry != nullptr; entry = avahi_string_list_get_next(entry)) {
                        merged.txtEntries.emplace_back(reinterpret_cast<const char*>(avahi_string_list_get_text(entry)),
                                                       avahi_string_list_get_size(entry));
                    }
                }
                break;
            }
        } catch (const std::exception& e) {
            TPLOGE("DNS-SD resolve event dropped: %s", e.what());
        } catch (...) {
            TPLOGE("DNS-SD resolve event dropped");
        }
        // The resolver is finished in a try of its own, so it is freed and reported even when
        // merging threw.
        try {
            self->finishResolver(resolver, name, found);
        } catch (const std::exception& e) {
            TPLOGE("DNS-SD resolve result dropped: %s", e.what());
        } catch (...) {
            TPLOGE("DNS-SD resolve result dropped");
        }
    }

    static void group(AvahiEntryGroup* group, AvahiEntryGroupState state, void* userdata) noexcept {
        auto* self = static_cast<AvahiBackend*>(userdata);
        try {
            // Only a collision or a failure is reported; every other group state is ignored.
            if (state != AVAHI_ENTRY_GROUP_COLLISION && state != AVAHI_ENTRY_GROUP_FAILURE) {
                return;
            }
            // The group is looked up by pointer; a group not in groups_ is ignored.
            for (const auto& [id, candidate] : self->groups_) {
                if (candidate == group) {
                    const std::string reason = state == AVAHI_ENTRY_GROUP_COLLISION
                                                   ? std::string("name collision")
                                                   : self->clientError();
                    self->events_->onRegistrationFailed(id, state == AVAHI_ENTRY_GROUP_COLLISION, reason);
                    return;
                }
            }
        } catch (const std::exception& e) {
            TPLOGE("DNS-SD registration event dropped: %s", e.what());
        } catch (...) {
            TPLOGE("DNS-SD registration event dropped");
        }
    }
};

AvahiBackend::AvahiBackend() = default;

AvahiBackend::~AvahiBackend() {
    close();
}

std::string AvahiBackend::clientError() const {
    return client_ == nullptr ? std::string("no client") : std::string(avahi_strerror(avahi_client_errno(client_)));
}

bool AvahiBackend::open(Events& events, std::mutex& lock, std::string& error) {
    events_ = &events;
    // quit_ is reset so that a backend reopened after quit() can run again.
    quit_ = false;
    poll_ = avahi_simple_poll_new();
    if (poll_ == nullptr) {
        error = "avahi_simple_poll_new failed";
        return false;
    }
    avahi_simple_poll_set_func(poll_, pollReleasingLock, &lock);
    // Only a failed poll creation makes open fail; a missing client is retried from iterate.
    if (!makeClient(error)) {
        // Not even the system bus answers: keep trying, as the client
        // itself does for a missing daemon.
        TPLOGW("(Browse mDNS) : no DNS-SD client yet (%s); trying again every %d ms", error.c_str(),
               kClientRetryMs);
        reconnect_ = true;
    }
    return true;
}

bool AvahiBackend::makeClient(std::string& error) {
    int code = 0;
    // AVAHI_CLIENT_NO_FAIL keeps the client alive while the daemon is absent, reporting the
    // connecting state instead of failing.
    AvahiClient* client = avahi_client_new(avahi_simple_poll_get(poll_), AVAHI_CLIENT_NO_FAIL, Callbacks::client,
                                           this, &code);
    if (client == nullptr) {
        error = avahi_strerror(code);
        return false;
    }
    client_ = client;
    return true;
}

// Returns whether the caller should keep looping. avahi_simple_poll_iterate gives 0 after a normal
// pass, 1 when quit was requested, and a negative value on error, of which only EINTR keeps the
// loop going.
bool AvahiBackend::iterate(int timeoutMs) {
    if (quit_ || poll_ == nullptr) {
        return false;
    }
    // With a reconnect pending, a wait of 30000 ms is cut to 5000 ms.
    const int result = avahi_simple_poll_iterate(poll_, reconnect_ ? std::min(timeoutMs, kClientRetryMs) : timeoutMs);
    // errno is saved before the reconnect work below can change it.
    const int savedErrno = errno;
    if (reconnect_ && !quit_) {
        reconnect_ = false;
        if (client_ != nullptr) {
            avahi_client_free(client_);
            client_ = nullptr;
        }
        std::string error;
        if (!makeClient(error)) {
            TPLOGD("(Browse mDNS) : still no DNS-SD client: %s", error.c_str());
            // A failed attempt sets the flag again, so the next pass retries.
            reconnect_ = true;
        }
    }
    if (result == 0) {
        return !quit_;
    }
    return result < 0 && savedErrno == EINTR && !quit_;
}

void AvahiBackend::quit() {
    // quit_ is set first, so an iterate already under way returns false once the poll wakes.
    quit_ = true;
    if (poll_ != nullptr) {
        avahi_simple_poll_quit(poll_);
    }
}

// Pending resolves are dropped without onResolveFailed, and registrations are dropped without
// onRegistrationFailed.
void AvahiBackend::dropClientObjects() {
    stopBrowse();
    for (auto& entry : resolves_) {
        for (AvahiServiceResolver* resolver : entry.second.resolvers) {
            avahi_service_resolver_free(resolver);
        }
    }
    resolves_.clear();
    for (auto& entry : groups_) {
        avahi_entry_group_free(entry.second);
    }
    groups_.clear();
}

void AvahiBackend::close() {
    // The objects made on the client are freed before the client, and the client before the poll
    // it runs on. A second call finds everything null and does nothing.
    dropClientObjects();
    if (client_ != nullptr) {
        avahi_client_free(client_);
        client_ = nullptr;
    }
    if (poll_ != nullptr) {
        avahi_simple_poll_free(poll_);
        poll_ = nullptr;
    }
    daemonRunning_ = false;
}

bool AvahiBackend::browse(const std::string& type, const std::string& subtype, std::string& error) {
    // A new browse always replaces the previous one, and a failed browse leaves none running.
    stopBrowse();
    if (client_ == nullptr || !daemonRunning_) {
        error = "DNS-SD daemon not running";
        return false;
    }
    // When a subtype is given, it is browsed instead of the type, on all interfaces and both
    // protocols.
    const std::string& browseType = subtype.empty() ? type : subtype;
    browser_ = avahi_service_browser_new(client_, AVAHI_IF_UNSPEC, AVAHI_PROTO_UNSPEC, browseType.c_str(), nullptr,
                                         static_cast<AvahiLookupFlags>(0), Callbacks::browse, this);
    if (browser_ == nullptr) {
        error = clientError();
        return false;
    }
    return true;
}

void AvahiBackend::stopBrowse() {
    if (browser_ != nullptr) {
        avahi_service_browser_free(browser_);
        browser_ = nullptr;
    }
}

// A cancelled name gets no listener call at all.
void AvahiBackend::cancelResolve(const std::string& name) {
    const auto pending = resolves_.find(name);
    if (pending == resolves_.end()) {
        return;
    }
    for (AvahiServiceResolver* resolver : pending->second.resolvers) {
        avahi_service_resolver_free(resolver);
    }
    resolves_.erase(pending);
}

bool AvahiBackend::resolve(const std::string& name, const std::string& type, const std::set<int32_t>& protocols,
                           std::string& error) {
    // A new resolve for a name drops any earlier one for that name.
    cancelResolve(name);
    if (client_ == nullptr || !daemonRunning_) {
        error = "DNS-SD daemon not running";
        return false;
    }
    // An empty set means both transports, so up to four resolvers run: an IPv4 and an IPv6 address
    // lookup over each transport.
    const std::set<int32_t> transports = protocols.empty() ? std::set<int32_t>{kIpv4, kIpv6} : protocols;
    PendingResolve pending;
    for (int32_t transport : transports) {
        // One lookup gives one address: one for each family over each
        // transport. Over IPv6 a stock daemon publishes no IPv4 address, so
        // the IPv4 transport is where a TV's IPv4 address is found.
        for (AvahiProtocol family : {AVAHI_PROTO_INET, AVAHI_PROTO_INET6}) {
            AvahiServiceResolver* resolver =
                avahi_service_resolver_new(client_, AVAHI_IF_UNSPEC, toAvahiProtocol(transport), name.c_str(),
                                           type.c_str(), kDomain, family, static_cast<AvahiLookupFlags>(0),
                                           Callbacks::resolve, this);
            if (resolver == nullptr) {
                error = clientError();
                // A failed resolver only records its error, so error may be set even when the call
                // succeeds with the remaining resolvers.
                continue;
            }
            pending.resolvers.push_back(resolver);
        }
    }
    if (pending.resolvers.empty()) {
        return false;
    }
    resolves_[name] = std::move(pending);
    return true;
}

// Called once for each resolver that ends. While other resolvers for the name remain, every
// success sends a snapshot marked moreToCome. The last resolver to end sends the merged result,
// or, when none found anything, the last error.
void AvahiBackend::finishResolver(AvahiServiceResolver* resolver, const std::string& name, bool found) {
    const auto pending = resolves_.find(name);
    if (pending == resolves_.end()) {
        return;
    }
    auto& resolvers = pending->second.resolvers;
    const auto it = std::find(resolvers.begin(), resolvers.end(), resolver);
    if (it != resolvers.end()) {
        avahi_service_resolver_free(resolver);
        resolvers.erase(it);
    }
    if (!resolvers.empty()) {
        if (found) {
            // The snapshot is a copy, so the stored result never carries moreToCome.
            ResolvedAnnouncement sofar = pending->second.merged;
            sofar.moreToCome = true;
            events_->onResolved(sofar);
        }
        return;
    }
    // The entry leaves the map before the listener runs, so during that call the name has no
    // pending resolve.
    PendingResolve done = std::move(pending->second);
    resolves_.erase(pending);
    if (done.found) {
        events_->onResolved(done.merged);
    } else {
        events_->onResolveFailed(name, done.lastError);
    }
}

bool AvahiBackend::addRegistration(const std::string& name, const std::string& type, const std::string& subtype,
                                   const std::vector<std::string>& txtEntries, uint16_t port, RegistrationId& id,
                                   std::string& error) {
    if (client_ == nullptr || !daemonRunning_) {
        error = "DNS-SD daemon not running";
        return false;
    }
    AvahiEntryGroup* group = avahi_entry_group_new(client_, Callbacks::group, this);
    if (group == nullptr) {
        error = clientError();
        return false;
    }
    AvahiStringList* txt = nullptr;
    // avahi_string_list_add_arbitrary puts each entry in front of the list, so walking backwards
    // keeps the entries in their given order.
    for (auto entry = txtEntries.rbegin(); entry != txtEntries.rend(); ++entry) {
        txt = avahi_string_list_add_arbitrary(txt, reinterpret_cast<const uint8_t*>(entry->data()), entry->size());
    }
    // Never renamed on a collision: the group callback withdraws it instead.
    int result = avahi_entry_group_add_service_strlst(group, AVAHI_IF_UNSPEC, AVAHI_PROTO_UNSPEC,
                                                      static_cast<AvahiPublishFlags>(0), name.c_str(), type.c_str(),
                                                      nullptr, nullptr, port, txt);
    avahi_string_list_free(txt);
    // A subtype is added to the same service before the group is committed.
    if (result == AVAHI_OK && !subtype.empty()) {
        result = avahi_entry_group_add_service_subtype(group, AVAHI_IF_UNSPEC, AVAHI_PROTO_UNSPEC,
                                                       static_cast<AvahiPublishFlags>(0), name.c_str(), type.c_str(),
                                                       nullptr, subtype.c_str());
    }
    if (result == AVAHI_OK) {
        result = avahi_entry_group_commit(group);
    }
    // On any failure the group is freed and no id is used up.
    if (result != AVAHI_OK) {
        error = avahi_strerror(result);
        avahi_entry_group_free(group);
        return false;
    }
    // Ids come from a counter, starting at nextId_'s first value.
    id = nextId_++;
    groups_[id] = group;
    return true;
}

void AvahiBackend::removeRegistration(RegistrationId id) {
    const auto group = groups_.find(id);
    if (group == groups_.end()) {
        return;
    }
    // Freeing the group withdraws the published service; an unknown id is ignored.
    avahi_entry_group_free(group->second);
    groups_.erase(group);
}

} // namespace tideplay
