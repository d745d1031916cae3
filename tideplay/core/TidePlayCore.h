#pragma once

#include "core/MessageableThread.h"
#include "tideplay/core/CoreStackServices.h"
#include "tideplay/core/ReachabilityListener.h"
#include "tideplay/core/StateListener.h"
#include "sdk/thrift/core/ThreadHandle.h"

#include <thrift/concurrency/TimerManager.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace tideplay {

// The one thread ("tpcore", messenger "main") that brings the stack up in
// its fixed order, keeps it running through suspend, resume, network and
// account changes, and takes it down again.
//
// State changes under the core's lock, which is only ever held briefly:
// the steps that start, stop or join threads run under the step lock
// instead, one at a time and in the state machine's order, so a state
// query, a listener change or a re-entering callback never waits for them.
// State listeners are always called after both locks are released (with a
// copy of the list taken in the same critical section as the change), so a
// listener may call back into the core or the API.
class TidePlayCore : public tidelink::base::MessageableThread,
                     public ReachabilityListener,
                     public std::enable_shared_from_this<TidePlayCore> {
public:
    enum State : int32_t {
        Stopped = 0,
        Starting = 1,
        Running = 2,
        Suspended = 3,
        Destroying = 5,
        AccountChanging = 6,
        NetworkChanging = 7,
    };

    struct Limits {
        // Start attempts before the core gives up, and the pause between them.
        int maxStartAttempts = 5;
        int retryPauseMs = 200;
    };

    using Settings = std::map<std::string, std::string>;

    // What initialize decided; the caller tells `lateListener` (when set)
    // that the stack is up once it holds no lock.
    struct Initialization {
        std::shared_ptr<tidelink::service::ThreadHandle> thread;
        StateListener* lateListener = nullptr;
    };

    explicit TidePlayCore(std::shared_ptr<CoreStackServices> services);
    TidePlayCore(std::shared_ptr<CoreStackServices> services, const Limits& limits);
    ~TidePlayCore() override;

    // Parses the settings when stopped, adds the listener and starts the
    // core thread when this call moved the core to Starting. Throws
    // Exception "illegal argument: StateListener cannot be NULL" and the
    // settings failures. Calls no listener.
    Initialization beginInitialize(const Settings& settings, StateListener* listener);
    // beginInitialize, then the late listener's onInitialized.
    std::shared_ptr<tidelink::service::ThreadHandle> initialize(const Settings& settings, StateListener* listener);
    static void notifyLateListener(StateListener* listener);

    void removeStateListener(StateListener* listener);
    void suspend();
    void resume();
    void destroy();
    void changeAccount(const std::string& accountId);
    void changeAccessToken(const std::string& token);
    std::shared_ptr<tidelink::service::DiscoveryManagerIf> getServiceDiscoveryManager();

    void onNetworkChanged(NetworkStatus status) override;

    void run() override;
    bool dispatch(tidelink::base::Message* message) override;

    State state();

    // The process-wide timer manager (detached worker threads), running.
    // One that a stopped core has stopped is replaced by a fresh one.
    static std::shared_ptr<apache::thrift::concurrency::TimerManager> getTimerManager();

    // Returns once every core that is being destroyed has finished its stop
    // steps, the reset of the process-wide settings among them, so a run
    // started after it keeps its own settings. On a core's own thread it
    // returns at once: that thread would wait for itself.
    static void awaitStoppingRuns();

private:
    using Listeners = std::vector<StateListener*>;
    template <typename Event>
    static void tell(const Listeners& listeners, Event event);

    // Each takes the step lock itself and returns with both locks released.
    bool startCore();
    void undoStartAttempt(bool reachability, bool engine, bool registrar);
    void stopCore();
    void processRegistrarUpMessage();
    // Under the step lock: when accept (asked under the state lock) agrees,
    // does the work, then enters `reached` and copies the listeners to tell.
    bool runPausingStep(const std::function<bool()>& accept, const std::function<void()>& work, State reached,
                        Listeners& toTell);
    void processSuspendMessage();
    void processResumeMessage();
    void processNetworkChangedMessage(int32_t status);
    void processTokenExpiry();
    void processThreadFatal();
    void handleTCommOnNetworkChange(int32_t status);

    // Called with the step lock held and the core's lock released.
    void suspendStep();
    void changeAccountStep(const std::string& accountId, Listeners& toTell);
    void changeAccessTokenStep(const std::string& token);
    void withdrawDeviceManager();
    void publishDeviceManager();
    std::vector<std::string> channels() const;

    std::shared_ptr<CoreStackServices> services_;
    Limits limits_;
    // Taken before the core's lock, never while holding it.
    std::mutex stepLock_;
    std::mutex lock_;
    // Guarded by lock_.
    State state_ = Stopped;
    int32_t startAttempts_ = 0;
    Listeners listeners_;
    std::shared_ptr<tidelink::service::ThreadHandle> thread_;
    std::shared_ptr<tidelink::service::DiscoveryManagerIf> discovery_;
    std::atomic<int64_t> lastAccessTokenTime_{0};
    // Guarded by lock_: destroyed, and its stop steps not done yet.
    bool runStopping_ = false;
    // Guarded by stepLock_.
    bool reachabilityRunning_ = false;
    bool engineRunning_ = false;
    // A suspend that came while starting, carried out right after the
    // registrar-up step.
    std::atomic<bool> pendingSuspend_{false};
};

} // namespace tideplay
