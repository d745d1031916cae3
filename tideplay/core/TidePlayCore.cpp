/*
 * Drives the protocol stack's lifecycle on a core thread of its own, through the states Starting,
 * Running, Suspended, NetworkChanging, AccountChanging, Destroying and Stopped. initialize parses
 * the settings and starts the thread. The thread brings the stack up with retries, then handles
 * posted system messages until an Exit message arrives, then takes the stack down. Every step runs
 * under the step lock; the state and the listener list are also guarded by lock_, always taken
 * after the step lock. Listeners are told from a copy of the list once both locks are released. A
 * process-wide count of destroyed cores whose stop has not yet run makes a new initialize wait for
 * those stops.
 */
#include "tideplay/core/TidePlayCore.h"

#include "core/SystemMessage.h"
#include "tideplay/core/CoreSettings.h"
#include "sdk/cpp/base/Clock.h"
#include "sdk/cpp/base/Configuration.h"
#include "sdk/cpp/base/Exception.h"
#include "sdk/cpp/base/FeatureFlags.h"
#include "sdk/cpp/base/KeepAlive.h"
#include "sdk/cpp/base/Logger.h"
#include "sdk/thrift/core/RecordPrinters.h"

#include <thrift/concurrency/ThreadFactory.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <thread>

namespace {
constexpr char kLogTag[] = "tpcore";
}

namespace tideplay {

using tidelink::base::Configuration;
using tidelink::base::Message;
using tidelink::base::SystemMessage;
using tidelink::service::ThreadHandle;
using tidelink::service::Description;
using tidelink::service::DiscoveryManagerIf;
using tidelink::base::Exception;
using tidelink::base::currentTimeSeconds;
using tidelink::base::Logger;

namespace {

const char* const kNullListener = "illegal argument: StateListener cannot be NULL";

// With SIGPIPE ignored, a write to a socket whose peer has gone fails with an error instead of
// ending the process.
void ignoreBrokenPipe() { std::signal(SIGPIPE, SIG_IGN); }

// Cores destroyed whose stop steps have not run yet. Their stop resets the
// process-wide settings store, so a new run parses its settings after them.
struct StoppingRuns {
    std::mutex mutex;
    std::condition_variable done;
    int count = 0;
};

// Created on first use and never deleted, so it stays usable from any thread for the life of the
// process.
StoppingRuns& stoppingRuns() {
    static auto* runs = new StoppingRuns;
    return *runs;
}

// Set in run; marks the core thread.
thread_local bool onCoreThread = false;

} // namespace

// Runs the event on each listener of a copy that the caller made under the lock, so a listener may
// change the live list while it is told.
template <typename Event>
void TidePlayCore::tell(const Listeners& listeners, Event event) {
    for (StateListener* listener : listeners) {
        event(*listener);
    }
}

// Both statics are allocated once and never freed, so the manager stays usable during static
// destruction.
std::shared_ptr<apache::thrift::concurrency::TimerManager> TidePlayCore::getTimerManager() {
    using apache::thrift::concurrency::ThreadFactory;
    using apache::thrift::concurrency::TimerManager;
    static auto* lock = new std::mutex;
    static auto* manager = new std::shared_ptr<TimerManager>;
    std::lock_guard guard(*lock);
    // Thrift's timer manager cannot start again once stopped; a core made
    // after a destroy gets a fresh one.
    if (!*manager || (*manager)->state() == TimerManager::STOPPED) {
        if (*manager) {
            // Its detached dispatcher may still be leaving: never destroyed.
            tidelink::base::keepForProcessLifetime(std::move(*manager));
        }
        auto fresh = std::make_shared<TimerManager>();
        // The timer manager's threads are created detached.
        fresh->threadFactory(std::make_shared<ThreadFactory>(true));
        fresh->start();
        *manager = fresh;
    }
    return *manager;
}

TidePlayCore::TidePlayCore(std::shared_ptr<CoreStackServices> services)
    : TidePlayCore(std::move(services), Limits{}) {}

TidePlayCore::TidePlayCore(std::shared_ptr<CoreStackServices> services, const Limits& limits)
    : MessageableThread("main"), services_(std::move(services)), limits_(limits) {
    // Makes sure a started timer manager exists before this core runs.
    getTimerManager();
}

TidePlayCore::~TidePlayCore() { TPLOGI("~TidePlayCore"); }

TidePlayCore::State TidePlayCore::state() {
    std::lock_guard guard(lock_);
    return state_;
}

// The core thread's own stop may be among those counted, and only that thread can run it, so
// waiting there could never end.
void TidePlayCore::awaitStoppingRuns() {
    if (onCoreThread) {
        return;
    }
    StoppingRuns& runs = stoppingRuns();
    std::unique_lock lock(runs.mutex);
    runs.done.wait(lock, [&runs] { return runs.count == 0; });
}

// Returns the listener to tell late and the newly started thread, so that initialize can tell the
// listener after every lock here has been released.
TidePlayCore::Initialization TidePlayCore::beginInitialize(const Settings& settings, StateListener* listener) {
    // The step lock is taken only when a teardown has to be waited for; in every other state the
    // call runs under lock_ alone.
    std::unique_lock step(stepLock_, std::defer_lock);
    std::unique_lock guard(lock_);
    while (state_ == Stopped || state_ == Destroying) {
        // The settings are parsed and the thread started only after a
        // teardown in progress has ended, as in the state machine's order,
        // and after the stop of every destroyed core (this one's included)
        // has reset the settings store.
        guard.unlock();
        awaitStoppingRuns();
        // Locked before lock_, in the order the other steps use. Once it is held, any destroy has
        // finished, because destroy holds it from Destroying through to Stopped.
        step.lock();
        guard.lock();
        bool stopping = false;
        if (!onCoreThread) {
            std::lock_guard runsLock(stoppingRuns().mutex);
            // Checked again now that the locks are held, since a core destroyed during the wait
            // adds to the count.
            stopping = stoppingRuns().count != 0;
        }
        if (!stopping) {
            break;
        }
        // Another core was destroyed meanwhile.
        guard.unlock();
        step.unlock();
        guard.lock();
    }
    // Each run starts with a fresh allowance of start attempts.
    startAttempts_ = 0;
    // Checked only after any teardown has been waited for, so a null listener throws even while a
    // teardown is under way.
    if (!listener) {
        throw Exception(kNullListener);
    }
    // Only a stopped core parses settings; calling initialize again on a running core only adds
    // the listener.
    if (state_ == Stopped) {
        // A core that ran before this one stopped the timer manager.
        getTimerManager();
        Configuration::getInstance().clear();
        CoreSettingsEnvironment environment{[this] { return services_->availablePort(); },
                                            [this] { return services_->deviceId(); }};
        CorePorts ports = parseCoreSettings(settings, environment);
        services_->setExternalPorts(ports.plain, ports.secure);
        state_ = Starting;
    }
    Initialization result;
    // A listener already in the list is neither added again nor told again.
    if (std::find(listeners_.begin(), listeners_.end(), listener) == listeners_.end()) {
        listeners_.push_back(listener);
        // Outside Starting, the initialized notice has already gone out, so a new listener is told
        // directly; in Starting, the registrar-up step tells it with the others.
        if (state_ != Starting) {
            result.lateListener = listener;
        }
    }
    // Zero means that no access token has been set in this run, so the first token expiry is never
    // treated as too recent.
    lastAccessTokenTime_ = 0;
    // One thread per run: a second initialize while Starting starts none and returns null.
    if (state_ == Starting && !thread_) {
        thread_ = std::make_shared<ThreadHandle>(shared_from_this());
        thread_->start();
        result.thread = thread_;
    }
    return result;
}

void TidePlayCore::notifyLateListener(StateListener* listener) {
    if (listener) {
        TPPERF_TEXT(kLogTag, "end", "TPInitializeCallback", "Tideplay initialize callback");
        listener->onInitialized();
    }
}

// The listener is told only after beginInitialize has returned and released its locks, so the
// listener may call back into the core.
std::shared_ptr<ThreadHandle> TidePlayCore::initialize(const Settings& settings, StateListener* listener) {
    Initialization result = beginInitialize(settings, listener);
    notifyLateListener(result.lateListener);
    return result.thread;
}

// Erases every entry equal to the listener; a listener that is not in the list is ignored.
void TidePlayCore::removeStateListener(StateListener* listener) {
    if (!listener) {
        throw Exception(kNullListener);
    }
    std::lock_guard guard(lock_);
    std::erase(listeners_, listener);
}

// Only posted: the work happens on the core thread, in order with the other messages.
void TidePlayCore::suspend() { post(new SystemMessage(SystemMessage::Suspend)); }

void TidePlayCore::resume() { post(new SystemMessage(SystemMessage::Resume)); }

// Called on the reachability monitor's thread with its lock held: posting returns at once and does
// not call back into the monitor.
void TidePlayCore::onNetworkChanged(NetworkStatus status) {
    post(new SystemMessage(SystemMessage::NetworkChange, static_cast<int32_t>(status)));
}

std::shared_ptr<DiscoveryManagerIf> TidePlayCore::getServiceDiscoveryManager() {
    std::lock_guard guard(lock_);
    return discovery_;
}

// Always includes "inet"; adds "cloud" only when cloud access is configured.
std::vector<std::string> TidePlayCore::channels() const {
    std::vector<std::string> names{"inet"};
    if (tidelink::base::isCloudAccessConfigured()) {
        names.emplace_back("cloud");
    }
    return names;
}

void TidePlayCore::withdrawDeviceManager() {
    if (auto discovery = services_->discoveryManager()) {
        discovery->removeService(services_->deviceManagerDescription());
    }
}

void TidePlayCore::publishDeviceManager() {
    if (auto discovery = services_->discoveryManager()) {
        discovery->createService(services_->deviceManagerDescription());
    }
}

// Only the first of several concurrent destroys acts; a destroy in Destroying or Stopped only
// logs.
void TidePlayCore::destroy() {
    std::shared_ptr<ThreadHandle> ownThread;
    {
        std::lock_guard step(stepLock_);
        {
            std::lock_guard guard(lock_);
            if (state_ == Stopped || state_ == Destroying) {
                TPLOGD("Ignoring destroy since the state is %d", static_cast<int>(state_));
                return;
            }
            state_ = Destroying;
            // Counts this core among the stopping runs once per run; stopCore clears the flag and
            // takes the count back down.
            if (!runStopping_) {
                runStopping_ = true;
                std::lock_guard runsLock(stoppingRuns().mutex);
                ++stoppingRuns().count;
            }
        }
        // Exit makes dispatch return false, which ends the message loop so that the core thread
        // runs stopCore.
        MessageableThread::postTo("discovery-callback", new SystemMessage(SystemMessage::Exit));
        post(new SystemMessage(SystemMessage::Exit));
        if (auto discovery = services_->discoveryManager()) {
            discovery->stop();
        }
        services_->stopExternalServers(channels());
        if (engineRunning_) {
            services_->stopForwardEngine();
            engineRunning_ = false;
        }
        std::lock_guard guard(lock_);
        // The state is Stopped here, but the core thread's stopCore may still be running; the
        // stopping-runs count is what tells a new initialize that it has finished.
        state_ = Stopped;
        // Dropped after the locks: the last handle of a running thread joins.
        ownThread = std::move(thread_);
    }
}

// startCore returns true on every path, so the loop also drains the Exit that a destroy has posted
// before stopCore runs.
void TidePlayCore::run() {
    tidelink::base::setCurrentThreadName("tpcore");
    onCoreThread = true;
    if (startCore()) {
        processMessages();
    }
    stopCore();
}

// Retries until the stack starts, a destroy intervenes, or the allowance of attempts is used up.
// The three flags record what this attempt started, so a failure undoes only that.
bool TidePlayCore::startCore() {
    ignoreBrokenPipe();
    for (;;) {
        bool reachability = false;
        bool engine = false;
        bool registrar = false;
        std::unique_lock step(stepLock_);
        {
            std::lock_guard guard(lock_);
            // A destroy has already run; the Exit it posted is waiting in the queue.
            if (state_ != Starting) {
                // Destroyed before the thread got here.
                return true;
            }
        }
        try {
            if (!reachabilityRunning_) {
                // The core itself is the reachability listener; a failure to start reachability
                // only warns and does not fail the attempt.
                if (services_->startReachability(this)) {
                    reachabilityRunning_ = reachability = true;
                } else {
                    TPLOGW("Failed to obtain reachability object");
                }
            }
            if (!engineRunning_) {
                services_->startForwardEngine();
                engineRunning_ = engine = true;
            }
            {
                std::lock_guard guard(lock_);
                // Attempts are counted only once the forward engine runs. Example: with
                // maxStartAttempts of 3, the third failure counted here gives up.
                ++startAttempts_;
            }
            if (!services_->hasRegistrar()) {
                // Flagged before the call, so a registrar that throws while starting is still
                // stopped by the undo.
                registrar = true;
                services_->startRegistrar();
            }
            auto discovery = services_->discoveryManager();
            {
                std::lock_guard guard(lock_);
                // Published under lock_ so that getServiceDiscoveryManager reads it from other
                // threads.
                discovery_ = std::move(discovery);
            }
            TPLOGI("Starting mainloop.....");
            return true;
        } catch (const std::exception& e) {
            TPLOGE("** exception: main thread: %s", e.what());
            // Only what this attempt started is undone: the loop and anything
            // an earlier step left running stay, so the retry can go on.
            undoStartAttempt(reachability, engine, registrar);
            bool givingUp = false;
            {
                std::lock_guard guard(lock_);
                givingUp = startAttempts_ >= limits_.maxStartAttempts;
            }
            if (givingUp) {
                TPLOGE("** TidePlay failed to start ...");
                // Released first because destroy takes the step lock itself.
                step.unlock();
                destroy();
                return true;
            }
            TPLOGE("** Restarting TidePlay...");
        }
        // The lock is free during the pause, so a destroy can get in; the next attempt then finds
        // the state is no longer Starting.
        step.unlock();
        std::this_thread::sleep_for(std::chrono::milliseconds(limits_.retryPauseMs));
    }
}

// Stops in the reverse order of starting: registrar, engine, then reachability.
void TidePlayCore::undoStartAttempt(bool reachability, bool engine, bool registrar) {
    try {
        if (registrar) {
            services_->stopRegistrar();
        }
        if (engine) {
            services_->stopForwardEngine();
            engineRunning_ = false;
        }
        if (reachability) {
            services_->stopReachability();
            reachabilityRunning_ = false;
        }
    } catch (const std::exception& e) {
        TPLOGE("** exception: main thread: %s", e.what());
    }
}

bool TidePlayCore::dispatch(Message* message) {
    // The dispatcher owns the message and deletes it on every return.
    std::unique_ptr<Message> owned(message);
    auto* system = dynamic_cast<SystemMessage*>(owned.get());
    TPLOGI("system: message=%s", owned->name());
    // Messages that are not system messages are ignored.
    if (!system) {
        return true;
    }
    switch (system->getCode()) {
    case SystemMessage::Exit:
        // The only code that ends the message loop.
        return false;
    case SystemMessage::ThreadFatal:
        processThreadFatal();
        return true;
    case SystemMessage::Suspend:
        processSuspendMessage();
        return true;
    case SystemMessage::Resume:
        processResumeMessage();
        return true;
    case SystemMessage::ServiceFatal:
        // The description is read for the log only; a message without one logs an empty
        // description.
        try {
            TPLOGI("service unreachable. Force deregister: %s",
                   toString(system->getPositional<Description>(0)).c_str());
        } catch (const std::exception&) {
            TPLOGI("service unreachable. Force deregister: %s", "");
        }
        return true;
    case SystemMessage::RegistrarUp:
        processRegistrarUpMessage();
        return true;
    case SystemMessage::NetworkChange: {
        // A message without a status counts as 0, which the network step treats as no network.
        int32_t status = 0;
        try {
            status = system->getPositional<int32_t>(0);
        } catch (const std::exception&) {
        }
        processNetworkChangedMessage(status);
        return true;
    }
    case SystemMessage::AuthTokenExpired:
        processTokenExpiry();
        return true;
    default:
        return true;
    }
}

// Runs in any state but Destroying and Stopped; listeners hear discoveryFailure even when the
// restart threw.
void TidePlayCore::processThreadFatal() {
    // The discovery-callback thread reports a failed dispatch; ending the
    // stack for it would leave every listener deaf for good.
    TPLOGE("system: thread failed: reason=%s", "a discovery-callback dispatch failed");
    Listeners toTell;
    {
        std::lock_guard step(stepLock_);
        {
            std::lock_guard guard(lock_);
            if (state_ == Stopped || state_ == Destroying) {
                return;
            }
        }
        try {
            services_->restartDiscoveryCallback();
        } catch (const std::exception& e) {
            TPLOGE("** exception: main thread: %s", e.what());
        }
        std::lock_guard guard(lock_);
        toTell = listeners_;
    }
    tell(toTell, [](StateListener& l) { l.discoveryFailure(); });
}

void TidePlayCore::processRegistrarUpMessage() {
    Listeners toTell;
    {
        std::lock_guard step(stepLock_);
        {
            std::lock_guard guard(lock_);
            // Only a Starting core acts.
            if (state_ != Starting) {
                // A registrar of an attempt that was undone, or a late notice.
                TPLOGD("Ignoring registrar up since the state is %d", static_cast<int>(state_));
                return;
            }
        }
        try {
            services_->startAuthServers();
            if (!services_->hasDeviceManager()) {
                services_->startDeviceManager();
            }
            if (tidelink::base::isTpenServiceEnabled()) {
                TPLOGI("Begin TPEN servers initialization");
                services_->startPropertyServers();
                TPLOGI("Done starting TPEN servers");
            }
            if (tidelink::base::isActivityManagerEnabled()) {
                services_->startActivityServices();
            }
            services_->startExternalServers({"inet"});
            // A cloud failure only warns, so the local stack still comes up without it.
            if (tidelink::base::isCloudAccessConfigured()) {
                try {
                    services_->cloudManagerInitialize();
                    services_->startExternalServers({"cloud"});
                } catch (const std::exception& e) {
                    TPLOGW("Could not initialize Tcomm: %s", e.what());
                }
            }
            auto discovery = services_->discoveryManager();
            // Discovery is started and the device manager published only when discovery is not
            // already running.
            if (discovery && !discovery->isRunning()) {
                discovery->startAll();
                publishDeviceManager();
            }
        } catch (const std::exception& e) {
            TPLOGE("** exception: main thread: %s", e.what());
        }
        std::lock_guard guard(lock_);
        state_ = Running;
        toTell = listeners_;
    }
    TPPERF_TEXT(kLogTag, "end", "TPInitializeCallback", "Tideplay initialize callback");
    tell(toTell, [](StateListener& l) { l.onInitialized(); });
    // A suspend deferred during Starting runs here, after onInitialized, so listeners hear the two
    // in that order.
    if (pendingSuspend_.exchange(false)) {
        processSuspendMessage();
    }
}

// Deletes every record whose device is not the local one and posts each as expired, so discovery
// listeners learn that those endpoints went.
void TidePlayCore::suspendStep() {
    std::string self = services_->localDeviceUuid();
    for (const auto& [service, device] : services_->allServiceRecords()) {
        if (device.uuid == self) {
            continue;
        }
        services_->deleteRemoteRecord(service);
        services_->postExpired(service, device);
    }
    withdrawDeviceManager();
    if (auto discovery = services_->discoveryManager()) {
        discovery->suspend();
    }
}

// accept runs under both locks and decides whether the step runs at all. work runs under the step
// lock only, and its exceptions are logged. The state becomes reached either way, and the
// listeners are copied for the caller to tell.
bool TidePlayCore::runPausingStep(const std::function<bool()>& accept, const std::function<void()>& work,
                                  State reached, Listeners& toTell) {
    std::lock_guard step(stepLock_);
    {
        std::lock_guard guard(lock_);
        if (!accept()) {
            return false;
        }
    }
    try {
        work();
    } catch (const std::exception& e) {
        TPLOGE("** exception: main thread: %s", e.what());
    }
    std::lock_guard guard(lock_);
    state_ = reached;
    toTell = listeners_;
    return true;
}

void TidePlayCore::processSuspendMessage() {
    TPLOGI("TidePlayCore::processSuspendMessage start");
    Listeners toTell;
    const bool suspended = runPausingStep(
        [this] {
            // A suspend during Starting is remembered; the registrar-up step carries it out once
            // the stack runs.
            if (state_ == Starting) {
                pendingSuspend_ = true;
                TPLOGD("Suspend deferred until the stack has started");
                return false;
            }
            if (state_ != Running) {
                TPLOGD("Ignoring suspend since the state is %d", static_cast<int>(state_));
                return false;
            }
            return true;
        },
        [this] { suspendStep(); }, Suspended, toTell);
    if (suspended) {
        TPPERF_TEXT(kLogTag, "end", "TPSuspendCallback", "Tideplay suspend callback");
        tell(toTell, [](StateListener& l) { l.onSuspended(); });
    }
    TPLOGI("TidePlayCore::processSuspendMessage done");
}

void TidePlayCore::processResumeMessage() {
    TPLOGI("TidePlayCore::processResumeMessage start");
    Listeners toTell;
    const bool resumed = runPausingStep(
        [this] {
            // A resume during Starting cancels a deferred suspend, so a suspend followed by a
            // resume during startup changes nothing.
            if (state_ == Starting && pendingSuspend_.exchange(false)) {
                // The suspend it follows was never carried out.
                TPLOGD("Dropping the deferred suspend");
                return false;
            }
            // A Starting core with no deferred suspend also ends up here and ignores the resume.
            if (state_ != Suspended) {
                TPLOGD("Ignoring resume since the state is %d", static_cast<int>(state_));
                return false;
            }
            return true;
        },
        [this] {
            services_->recreateExternalServers(channels());
            if (auto discovery = services_->discoveryManager()) {
                discovery->resume();
            }
        },
        Running, toTell);
    if (resumed) {
        TPPERF_TEXT(kLogTag, "end", "TPResumeCallback", "Tideplay resume callback");
        tell(toTell, [](StateListener& l) { l.onResumed(); });
    }
    TPLOGI("TidePlayCore::processResumeMessage done");
}

// Acts only when cloud access is configured. A nonzero status renews the cloud manager when
// cloudManagerExpired is true and initializes it otherwise, then recreates the cloud servers. A
// zero status shuts the manager down only when cloudManagerExpired is true.
void TidePlayCore::handleTCommOnNetworkChange(int32_t status) {
    if (!tidelink::base::isCloudAccessConfigured()) {
        TPLOGI("handleTCommOnNetworkChange - Cloud is not enabled");
        return;
    }
    bool expired = services_->cloudManagerExpired();
    if (status != 0) {
        if (expired) {
            TPLOGI("handleTCommOnNetworkChange - Wifi on, communication manager expired");
            services_->cloudManagerRenew();
        } else {
            TPLOGI("handleTCommOnNetworkChange - Wifi on, communication manager NOT expired");
            services_->cloudManagerInitialize();
        }
        services_->recreateExternalServers({"cloud"});
    } else if (expired) {
        TPLOGI("handleTCommOnNetworkChange - Wifi off");
        services_->cloudManagerShutDown();
    }
}

void TidePlayCore::processNetworkChangedMessage(int32_t status) {
    TPLOGI("TidePlayCore::processNetworkChangedMessage start");
    std::string statusName = networkStatusName(status);
    std::string changing = "Tideplay network changing to " + statusName;
    TPPERF_TEXT(kLogTag, "start", "TPNetworkChange", changing.c_str());
    TPPERF_TEXT(kLogTag, "start", "TPNetworkChangeCallback", "Tideplay network change callback");
    Listeners toTell;
    bool acted = false;
    {
        std::lock_guard step(stepLock_);
        try {
            // The cloud handling runs in any state; the rest of the step only from Running.
            handleTCommOnNetworkChange(status);
        } catch (const std::exception& e) {
            TPLOGE("** exception: main thread: %s", e.what());
        }
        {
            std::lock_guard guard(lock_);
            // NetworkChanging shuts other Running-only steps out until the step has finished.
            if (state_ == Running) {
                state_ = NetworkChanging;
                acted = true;
            }
        }
        if (acted) {
            try {
                withdrawDeviceManager();
                services_->refreshLocalDeviceRecords();
                // Any status other than 1 or 2 becomes 0. Example: a status of 7 is handled as no
                // network, so the device manager is not published again.
                int32_t kind = (status == 1 || status == 2) ? status : 0;
                auto discovery = services_->discoveryManager();
                if (discovery) {
                    discovery->onNetworkChanged(kind);
                }
                if (kind != 0) {
                    publishDeviceManager();
                    services_->recreateExternalServers({"inet"});
                }
            } catch (const std::exception& e) {
                TPLOGE("** exception: main thread: %s", e.what());
            }
            std::lock_guard guard(lock_);
            state_ = Running;
            toTell = listeners_;
        }
    }
    if (acted) {
        TPPERF_TEXT(kLogTag, "end", "TPNetworkChange", changing.c_str());
        tell(toTell, [](StateListener& l) { l.onNetworkStateChanged(); });
    } else {
        TPLOGW("The stack is suspended, ignoring the network change");
        TPPERF_TEXT(kLogTag, "end", "TPNetworkChange", "Tideplay did not act on network change");
        TPPERF_TEXT(kLogTag, "end", "TPNetworkChangeCallback", "Tideplay did not act on network change");
    }
    TPLOGI("TidePlayCore::processNetworkChangedMessage done");
}

// Outside Running, only the account is stored: toTell stays empty and nobody is told.
void TidePlayCore::changeAccountStep(const std::string& accountId, Listeners& toTell) {
    bool running = false;
    {
        std::lock_guard guard(lock_);
        if (state_ == Running) {
            state_ = AccountChanging;
            running = true;
        }
    }
    if (!running) {
        setAccountInEnv(accountId);
        return;
    }
    TPLOGI("TidePlayCore::changeAccount start");
    try {
        withdrawDeviceManager();
        // The remote records are taken before the account changes: each is posted as expired, and
        // discovery is handed the same set.
        auto taken = services_->remoteServiceRecords();
        for (const auto& [service, device] : taken) {
            services_->postExpired(service, device);
        }
        setAccountInEnv(accountId);
        services_->cleanupAuthServerData();
        services_->refreshLocalDeviceRecords();
        if (auto discovery = services_->discoveryManager()) {
            discovery->changeAccountContext(taken);
        }
        publishDeviceManager();
    } catch (const std::exception& e) {
        TPLOGE("** exception: main thread: %s", e.what());
    }
    std::lock_guard guard(lock_);
    state_ = Running;
    toTell = listeners_;
}

void TidePlayCore::changeAccount(const std::string& accountId) {
    Listeners toTell;
    {
        std::lock_guard step(stepLock_);
        changeAccountStep(accountId, toTell);
    }
    // Empty unless the step ran from Running and there were listeners.
    if (!toTell.empty()) {
        TPPERF_TEXT(kLogTag, "end", "TPAccountChangeCallback", "Tideplay account change callback");
        tell(toTell, [](StateListener& l) { l.onAccountChanged(); });
    }
}

// Does nothing unless cloud is enabled. An unset token counts as empty, so setting an empty token
// when none is set is a no-op.
void TidePlayCore::changeAccessTokenStep(const std::string& token) {
    if (!tidelink::base::isCloudEnabled()) {
        TPLOGD("Ignoring access token change, cloud is not enabled");
        return;
    }
    auto& config = Configuration::getInstance();
    std::string old = tidelink::base::isConfigValueSet("access-token") ? config.get("access-token") : std::string();
    if (old == token) {
        return;
    }
    auto discovery = services_->discoveryManager();
    // The cloud explorer and cloud servers are stopped before the token is replaced.
    if (discovery) {
        discovery->stopExplorer("Cloud");
    }
    services_->stopExternalServers({"cloud"});
    if (!old.empty() && services_->cloudManagerExpired()) {
        services_->cloudManagerShutDown();
    }
    config.set("access-token", token);
    // An empty token leaves the cloud side stopped.
    if (token.empty()) {
        return;
    }
    // The time the token was set; processTokenExpiry ignores an expiry less than 11 seconds after
    // it.
    lastAccessTokenTime_ = currentTimeSeconds();
    if (!services_->cloudManagerExpired()) {
        TPLOGI("Initializing TComm Communication Manager since underlying communication manager is uninitialzed");
        services_->cloudManagerInitialize();
    }
    if (discovery) {
        discovery->startExplorer("Cloud");
        discovery->createServiceOnExplorer(services_->deviceManagerDescription(), "Cloud");
    }
    services_->startExternalServers({"cloud"});
}

void TidePlayCore::changeAccessToken(const std::string& token) {
    std::lock_guard step(stepLock_);
    changeAccessTokenStep(token);
}

void TidePlayCore::processTokenExpiry() {
    Listeners accountListeners;
    Listeners toTell;
    {
        std::lock_guard step(stepLock_);
        if (!tidelink::base::isConfigValueSet("access-token")) {
            return;
        }
        // Example: a token set at t=100 and an expiry at t=108 give 8 seconds, so the expiry is
        // ignored.
        double since = static_cast<double>(currentTimeSeconds() - lastAccessTokenTime_);
        TPLOGD("Seconds since last access token set = %f", since);
        if (since < 11) {
            TPLOGD("onTokenExpired callback called recently.");
            return;
        }
        try {
            // Clears the token first, then the account; account listeners are told only if the
            // account step ran from Running.
            changeAccessTokenStep("");
            changeAccountStep("", accountListeners);
        } catch (const std::exception& e) {
            TPLOGE("** exception: main thread: %s", e.what());
        }
        std::lock_guard guard(lock_);
        toTell = listeners_;
    }
    if (!accountListeners.empty()) {
        TPPERF_TEXT(kLogTag, "end", "TPAccountChangeCallback", "Tideplay account change callback");
        tell(accountListeners, [](StateListener& l) { l.onAccountChanged(); });
    }
    // Every listener hears of the expiry, whether or not the account step ran.
    tell(toTell, [](StateListener& l) { l.onAccessTokenExpired(); });
}

// Runs once on the core thread as the loop ends. It takes the stack down, resets the process-wide
// settings and log levels, takes this run off the stopping count, and tells the listeners
// onDestroyed.
void TidePlayCore::stopCore() {
    Listeners toTell;
    {
        std::lock_guard stepGuard(stepLock_);
        {
            std::lock_guard guard(lock_);
            // Set first: a destroy arriving from here on only logs and returns.
            state_ = Stopped;
        }
        // Wraps each stop so that a failure is logged and the remaining steps still run.
        auto step = [](const char* what, auto&& action) {
            try {
                action();
            } catch (const std::exception& e) {
                TPLOGE("** exception: main thread: %s: %s", what, e.what());
            }
        };
        if (tidelink::base::isCloudAccessConfigured() && services_->cloudManagerExpired()) {
            TPLOGI("***** Stopping TCOMM Communication Manager");
            step("tcomm", [&] { services_->cloudManagerShutDown(); });
        }
        step("auth", [&] { services_->stopAuthServers(); });
        if (tidelink::base::isActivityManagerEnabled()) {
            step("activity", [&] { services_->stopActivityServices(); });
        }
        if (services_->hasDeviceManager()) {
            step("device manager", [&] { services_->stopDeviceManager(); });
        }
        if (tidelink::base::isTpenServiceEnabled()) {
            step("tpen", [&] { services_->stopPropertyServers(); });
        }
        if (services_->hasRegistrar()) {
            TPLOGI("***** Stopping registrar");
            step("registrar", [&] { services_->stopRegistrar(); });
        }
        TPLOGI("Stopping Timer thread: tasks=%zu", getTimerManager()->taskCount());
        step("timer", [&] { services_->stopTimerManager(); });
        step("router", [&] { services_->stopServiceRouter(); });
        if (reachabilityRunning_) {
            step("reachability", [&] { services_->stopReachability(); });
            reachabilityRunning_ = false;
        }
        if (engineRunning_) {
            // A failed start that gave up left it running.
            step("engine", [&] { services_->stopForwardEngine(); });
            engineRunning_ = false;
        }
        // Still under the step lock and before any listener hears of the
        // stop: an initialize (from a listener, too) parses its settings
        // after this reset, never before it.
        Configuration::getInstance().clear();
        Logger::instance().setLogLevel(6);
        Logger::instance().setPerformanceLogLevel(1);
        std::lock_guard guard(lock_);
        toTell = listeners_;
        // The count falls and waiting initializes wake before any listener hears onDestroyed.
        if (runStopping_) {
            runStopping_ = false;
            StoppingRuns& runs = stoppingRuns();
            std::lock_guard runsLock(runs.mutex);
            --runs.count;
            runs.done.notify_all();
        }
    }
    tell(toTell, [](StateListener& l) { l.onDestroyed(); });
    TPPERF_TEXT(kLogTag, "end", "TPDestroyCallback", "Tideplay destroy callback");
}

} // namespace tideplay
