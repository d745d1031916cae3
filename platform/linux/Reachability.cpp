/*
 * Runs the reachability monitor. run() records the current name and status, subscribes and dumps
 * through the rtnetlink socket, then sleeps in poll(2) on that socket and an eventfd until events
 * or a stop arrive. A changed flag word goes to ReachabilityCallback, which notifies listeners,
 * and to handleNetworkChangeNotice, which records status and name. Listeners, name and status sit
 * in one process-wide MonitorState behind one mutex. A thread-local flag turns a listener's call
 * back into the monitor into an exception rather than a self-deadlock.
 */
#include "platform/linux/Reachability.h"

#include "platform/linux/NetworkInterfaces.h"
#include "platform/linux/RtnetlinkSocket.h"
#include "platform/linux/WifiNetworkName.h"
#include "sdk/cpp/base/Configuration.h"
#include "sdk/cpp/base/Exception.h"
#include "sdk/cpp/base/LogUtils.h"
#include "sdk/cpp/base/Logger.h"
#include "sdk/thrift/core/ThreadHandle.h"

#include <cerrno>
#include <cstring>
#include <mutex>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>
#include <vector>

namespace {
constexpr char kLogTag[] = "reachability";

using tideplay::NetworkStatus;
using tideplay::ReachabilityListener;
using tidelink::base::InternalException;
using tidelink::base::SyscallException;
using tidelink::base::printStackTrace;

// Shared by every monitor; made before the first one and never destroyed.
struct MonitorState {
    std::mutex mutex;
    // Nothing in this file removes an entry, so each listener must stay valid as long as changes
    // can be reported.
    std::vector<ReachabilityListener*> listeners;
    std::string networkName;
    NetworkStatus status = tideplay::NotReachable;
};

MonitorState& monitorState() {
    static MonitorState* state = new MonitorState();
    return *state;
}

// Set while listeners run on this thread: a listener that calls back into
// the monitor would wait for the lock its own caller holds.
thread_local bool tlsNotifying = false;

// Every static accessor locks through here. std::mutex is not recursive, so a listener re-entering
// on the notifying thread gets an InternalException instead of blocking forever.
std::unique_lock<std::mutex> lockState() {
    if (tlsNotifying) {
        throw InternalException("Reachability: a listener may not call back into the monitor");
    }
    return std::unique_lock<std::mutex>(monitorState().mutex);
}

// Call with the lock held.
void notifyListenersLocked(NetworkStatus status) {
    // The guard clears the flag even when a listener throws; otherwise every later call on this
    // thread would throw.
    struct Scope {
        Scope() { tlsNotifying = true; }
        ~Scope() { tlsNotifying = false; }
    } scope;
    for (ReachabilityListener* listener : monitorState().listeners) {
        listener->onNetworkChanged(status);
    }
}

std::string errnoText(int number) {
    char buffer[256];
    return strerror_r(number, buffer, sizeof buffer);
}

} // namespace

namespace tideplay {

// The socket is made in the initializer list, so if eventfd then fails the unique_ptr member
// closes it; either failure is a SyscallException.
Reachability::Reachability(int family) : family_(family), socket_(std::make_unique<RtnetlinkSocket>()) {
    wakeFd_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (wakeFd_ < 0) {
        const int number = errno;
        throw SyscallException(number, "eventfd: " + errnoText(number));
    }
}

Reachability::~Reachability() {
    stopMonitoring();
    ::close(wakeFd_);
}

std::shared_ptr<Reachability> Reachability::makeFor(int family) {
    try {
        return std::shared_ptr<Reachability>(new Reachability(family));
    } catch (const SyscallException& e) {
        TPLOGW("No reachability monitor: %s", e.what());
        return nullptr;
    }
}

std::shared_ptr<Reachability> Reachability::create() {
    const bool preferIpv6 =
        tidelink::base::Configuration::getInstance().getOrDefault("prefer-ipv6", "no") == "yes";
    const std::string ipv6 = getInterfaceAddress(AF_INET6);
    // Example: without the setting an IPv4 monitor is made, or an IPv6 one when IPv4 construction
    // fails; with "yes" and an address such as 2001:db8::1 the IPv6 monitor is kept, while an
    // empty address or "::1" falls back to IPv4.
    if (!preferIpv6) {
        std::shared_ptr<Reachability> monitor = makeFor(AF_INET);
        return monitor ? monitor : makeFor(AF_INET6);
    }
    std::shared_ptr<Reachability> monitor = makeFor(AF_INET6);
    if (monitor && !ipv6.empty() && ipv6 != "::1") {
        return monitor;
    }
    monitor.reset();
    return makeFor(AF_INET);
}

bool Reachability::readFlags(uint32_t& flags) {
    // A throwaway socket and state, so a read from any thread leaves socket_ and state_, which
    // belong to the monitor thread, alone.
    try {
        RtnetlinkSocket socket;
        NetworkState state;
        socket.dump(state);
        flags = state.reachabilityFlags(family_);
        return true;
    } catch (const SyscallException& e) {
        TPLOGW("Reachability flags cannot be read: %s", e.what());
        return false;
    }
}

Reachability::NetworkStatus Reachability::currentReachabilityStatus() {
    uint32_t flags = 0;
    if (!readFlags(flags)) {
        return NotReachable;
    }
    PrintReachabilityFlags(flags, "networkStatusForFlags");
    return networkStatusForFlags(flags);
}

void Reachability::run() {
    tidelink::base::setCurrentThreadName("reachability");
    TPLOGI("Starting Reachability monitoring loop...");
    try {
        // The shared name and status are set without notifying listeners: they are the starting
        // point later changes are compared with.
        setCurrentNetworkName(getCurrentNetworkName());
        setCurrentNetworkStatus(currentReachabilityStatus());
        if (startMonitoring()) {
            monitoring_.store(true);
            runLoop();
            monitoring_.store(false);
        }
    } catch (const std::exception& e) {
        monitoring_.store(false);
        TPLOGE("Reachability run failed with exception: %s ", e.what());
        printStackTrace(e.what());
        return;
    }
    TPLOGI("Reachability monitoring loop ended...");
}

bool Reachability::startMonitoring() {
    try {
        // Subscribe before reading the state, so no change falls in between.
        socket_->subscribe();
        socket_->dump(state_);
        lastFlags_ = state_.reachabilityFlags(family_);
        return true;
    } catch (const SyscallException& e) {
        TPLOGE("Reachability monitoring cannot start: %s", e.what());
        return false;
    }
}

void Reachability::stopMonitoring() {
    // The flag is set before the wake-up, and runLoop checks it before each poll, so a stop asked
    // before the loop starts ends it without polling.
    stopRequested_.store(true);
    const uint64_t one = 1;
    // A full counter already wakes the loop, so a failed write changes nothing.
    [[maybe_unused]] ssize_t written = ::write(wakeFd_, &one, sizeof one);
}

void Reachability::runLoop() {
    while (!stopRequested_.load()) {
        pollfd entries[2] = {{socket_->fd(), POLLIN, 0}, {wakeFd_, POLLIN, 0}};
        // No time-out: between changes the thread sleeps.
        const int ready = ::poll(entries, 2, -1);
        if (ready < 0) {
            if (errno == EINTR) {
                continue;
            }
            const int number = errno;
            throw SyscallException(number, "reachability poll: " + errnoText(number));
        }
        // A stop outranks pending network events, which are left unread; the eventfd is never read
        // back, so it stays readable.
        if (entries[1].revents != 0 || stopRequested_.load()) {
            break;
        }
        // POLLNVAL means the descriptor is not open; without this check poll would return at once
        // forever.
        if (entries[0].revents & POLLNVAL) {
            throw InternalException("reachability: rtnetlink socket closed");
        }
        if (entries[0].revents != 0) {
            handleNetworkEvents(socket_->drain(state_));
        }
    }
}

void Reachability::handleNetworkEvents(bool stateChanged) {
    // Example: the word goes from 0 to 0x2 (reachable), and listeners hear WifiReachable through
    // ReachabilityCallback; the notice then stores the current Wi-Fi name silently. If the word
    // stays 0x2 while an address changed, the notice runs with reportSwitches, and onWifiSwitch
    // compares names.
    const uint32_t flags = state_.reachabilityFlags(family_);
    if (flags != lastFlags_) {
        lastFlags_ = flags;
        ReachabilityCallback(flags);
        // The notice that comes with every change must not report the same
        // change a second time; it only records what the callback reported.
        handleNetworkChangeNotice(networkStatusForFlags(flags), false);
    } else if (stateChanged) {
        // A change that leaves the status alone can still be a switch of
        // Wi-Fi network.
        TPLOGD("OnNetworkChangeNotifyCallback called\n");
        handleNetworkChangeNotice(networkStatusForFlags(flags), true);
    }
}

void Reachability::ReachabilityCallback(uint32_t flags) {
    TPLOGD("ReachabilityCallback called\n");
    PrintReachabilityFlags(flags, "networkStatusForFlags");
    const NetworkStatus status = networkStatusForFlags(flags);
    // Clearing the name on WAN and on no network makes any non-empty Wi-Fi name differ from the
    // stored one when Wi-Fi returns.
    switch (status) {
    case WanReachable:
        TPLOGD("Changed to WAN_REACHABLE \n");
        setCurrentNetworkName("");
        break;
    case WifiReachable:
        TPLOGD("Changed to WIFI_REACHABLE \n");
        break;
    case NotReachable:
        TPLOGD("Changed to NOT_REACHABLE \n");
        setCurrentNetworkName("");
        break;
    }
    auto lock = lockState();
    notifyListenersLocked(status);
}

void Reachability::OnNetworkChangeNotifyCallback() {
    TPLOGD("OnNetworkChangeNotifyCallback called\n");
    NetworkStatus status = NotReachable;
    // A new monitor, with its own socket and eventfd, made only to read the status; it never runs
    // and is destroyed on return.
    if (std::shared_ptr<Reachability> probe = create()) {
        status = probe->currentReachabilityStatus();
    } else {
        // Without a monitor nothing can be read: assume no network.
        TPLOGW("OnNetworkChangeNotifyCallback: no monitor, assuming no network");
    }
    handleNetworkChangeNotice(status, true);
}

void Reachability::handleNetworkChangeNotice(NetworkStatus status, bool reportSwitches) {
    switch (status) {
    case WanReachable:
        // Checked before the status is stored below, or it would already read WanReachable; so WAN
        // listeners hear only a switch into WAN.
        if (reportSwitches && getCurrentNetworkStatus() != WanReachable) {
            onWanSwitch();
        }
        setCurrentNetworkStatus(WanReachable);
        setCurrentNetworkName("");
        TPLOGD("Wifi is not reachable, while LTE is reachable.");
        break;
    case WifiReachable:
        setCurrentNetworkStatus(WifiReachable);
        if (reportSwitches) {
            onWifiSwitch();
        } else {
            setCurrentNetworkName(getCurrentNetworkName());
        }
        break;
    case NotReachable:
        setCurrentNetworkStatus(NotReachable);
        setCurrentNetworkName("");
        TPLOGD("No network at all.");
        break;
    }
}

void Reachability::onWifiSwitch() {
    // Read, compare and store happen under one lock hold, so two concurrent notices cannot both
    // report one switch. Example: stored "home" and now "office" gives stored "office" and a
    // WifiReachable notice; now "" stores "" with no notice.
    auto lock = lockState();
    MonitorState& state = monitorState();
    const std::string name = getCurrentNetworkName();
    if (name == state.networkName) {
        TPLOGD("OnNetworkChangeNotifyCallback noop since networkName is unchanged: %s\n", name.c_str());
        return;
    }
    const std::string previous = state.networkName;
    state.networkName = name;
    if (!name.empty()) {
        TPLOGD("WIFI_REACHABLE from %s to %s OnNetworkChangeNotifyCallback\n", previous.c_str(), name.c_str());
        notifyListenersLocked(WifiReachable);
    }
}

void Reachability::onWanSwitch() {
    TPLOGD("Switch network to WAN");
    auto lock = lockState();
    notifyListenersLocked(WanReachable);
}

void Reachability::addListener(ReachabilityListener* listener) {
    auto lock = lockState();
    monitorState().listeners.push_back(listener);
}

void Reachability::setCurrentNetworkName(const std::string& name) {
    auto lock = lockState();
    monitorState().networkName = name;
}

void Reachability::setCurrentNetworkStatus(NetworkStatus status) {
    auto lock = lockState();
    monitorState().status = status;
}

Reachability::NetworkStatus Reachability::getCurrentNetworkStatus() {
    auto lock = lockState();
    return monitorState().status;
}

std::string Reachability::getStoredNetworkName() {
    auto lock = lockState();
    return monitorState().networkName;
}

} // namespace tideplay
