/*
 * Public API layer over one TidePlayCore at a time, its thread, a default transport manager, a
 * discovery registry and the servers of hosted services. Calls read or swap core_, coreThread_ and
 * defaultTransportManager_ under lock_ and then go to the core or the registry. The core is
 * destroyed, its thread joined and listeners told only after lock_ is released, so a listener that
 * calls back into the API does not wait on it. Each service or callback start pairs a registrar
 * registration with a server kept in servers_ under the registered sid, and each stop deregisters
 * and then stops that server.
 */
#include "tideplay/core/TidePlayImpl.h"

#include "sdk/cpp/base/Configuration.h"
#include "sdk/cpp/base/FeatureFlags.h"
#include "sdk/cpp/base/Logger.h"
#include "sdk/cpp/core/ConnectionOptions.h"
#include "sdk/cpp/core/StackPlatform.h"
#include "sdk/cpp/core/TTransportManager.h"

#include <csignal>

namespace {
constexpr char kLogTag[] = "tp-api";
}

namespace tideplay {

using tidelink::base::Configuration;
using tidelink::service::Description;
using tidelink::service::DeviceCallback;
using tidelink::service::TTransportManager;
using tidelink::base::Logger;

TidePlayImpl::TidePlayImpl(Environment environment)
    : environment_(std::move(environment)),
      registry_(std::make_unique<DiscoveryInternal>(environment_.registrar, environment_.records)) {
    // With SIGPIPE ignored process-wide, a write to a closed socket fails with an error instead of
    // ending the process.
    std::signal(SIGPIPE, SIG_IGN);
    core_ = makeCore();
}

// Core and thread are taken out under the lock, but the destroy and join run without it, so a
// state listener that calls into the API during the stop does not block on lock_.
TidePlayImpl::~TidePlayImpl() {
    std::shared_ptr<TidePlayCore> core;
    std::shared_ptr<tidelink::service::ThreadHandle> thread;
    {
        std::lock_guard lock(lock_);
        core = std::move(core_);
        thread = std::move(coreThread_);
    }
    if (core) {
        core->destroy();
    }
    if (thread) {
        thread->join();
    }
    // Hosted servers are stopped only after the core's thread has been joined.
    registry_->stopAll();
}

// Each new core gets the services from the environment, so a core that replaces a destroyed one
// starts from the same stack services.
std::shared_ptr<TidePlayCore> TidePlayImpl::makeCore() { return std::make_shared<TidePlayCore>(environment_.services()); }

std::shared_ptr<TidePlayCore> TidePlayImpl::core() {
    std::lock_guard lock(lock_);
    return core_;
}

// "uninit-value" is the same fallback initialize uses when the settings carry no "access-token".
std::string TidePlayImpl::storedAccessToken() {
    return Configuration::getInstance().getOrDefault("access-token", "uninit-value");
}

std::shared_ptr<TTransportManager> TidePlayImpl::makeTransportManager(const std::string& token) {
    ConnectionOptions options;
    options.setAccessToken(token);
    return std::make_shared<TTransportManager>(options);
}

void TidePlayImpl::initialize(const Settings& settings, StateListener* listener, tidelink::base::LogSink* sink) {
    Logger::instance().setSink(sink);
    TPPERF_TEXT(kLogTag, "start", "TPInitialize", "Tideplay initialize");
    TPPERF_TEXT(kLogTag, "start", "TPInitializeCallback", "Tideplay initialize callback");
    StateListener* late = nullptr;
    // Outside the API lock, so no other API call waits behind it.
    TidePlayCore::awaitStoppingRuns();
    {
        std::lock_guard lock(lock_);
        // The returned thread is set only when this call moved the core to Starting; only then are
        // the thread and a fresh transport manager stored, so repeating initialize on a started
        // core keeps both. An exception from beginInitialize leaves the API lock through the
        // lock_guard and skips the late listener.
        TidePlayCore::Initialization started = core_->beginInitialize(settings, listener);
        late = started.lateListener;
        if (started.thread) {
            coreThread_ = started.thread;
            auto token = settings.find("access-token");
            // Example: settings without an "access-token" entry give a transport manager built
            // with "uninit-value".
            defaultTransportManager_ = makeTransportManager(token == settings.end() ? "uninit-value" : token->second);
        }
    }
    // Told after the lock: its handler may call back into the API.
    TidePlayCore::notifyLateListener(late);
    TPPERF_TEXT(kLogTag, "end", "TPInitialize", "Tideplay initialize");
}

void TidePlayImpl::removeStateListener(StateListener* listener) { core()->removeStateListener(listener); }

std::shared_ptr<DiscoveryManager> TidePlayImpl::getDiscoveryManager() {
    // Throws std::bad_weak_ptr once the instance is gone.
    return std::shared_ptr<TidePlayImpl>(self_);
}

void TidePlayImpl::suspend() {
    TPPERF_TEXT(kLogTag, "start", "TPSuspend", "Tideplay suspend");
    TPPERF_TEXT(kLogTag, "start", "TPSuspendCallback", "Tideplay suspend callback");
    {
        std::lock_guard lock(lock_);
        // Once the default transport manager is reset, getTransportManager with empty options
        // returns null until resume or setAccountContext builds a new one.
        core_->suspend();
        defaultTransportManager_.reset();
    }
    TPPERF_TEXT(kLogTag, "end", "TPSuspend", "Tideplay suspend");
}

void TidePlayImpl::resume() {
    TPPERF_TEXT(kLogTag, "start", "TPResume", "Tideplay resume");
    TPPERF_TEXT(kLogTag, "start", "TPResumeCallback", "Tideplay resume callback");
    {
        std::lock_guard lock(lock_);
        core_->resume();
        // Rebuilt from the token in Configuration, not from the settings given to initialize.
        defaultTransportManager_ = makeTransportManager(storedAccessToken());
    }
    TPPERF_TEXT(kLogTag, "end", "TPResume", "Tideplay resume");
}

void TidePlayImpl::destroy() {
    TPPERF_TEXT(kLogTag, "start", "TPDestroy", "Tideplay destroy");
    TPPERF_TEXT(kLogTag, "start", "TPDestroyCallback", "Tideplay destroy callback");
    std::shared_ptr<TidePlayCore> old;
    std::shared_ptr<tidelink::service::ThreadHandle> thread;
    {
        // The fresh core goes in first: an initialize that comes while the
        // old one winds down starts the fresh one instead of reviving it.
        std::lock_guard lock(lock_);
        old = std::move(core_);
        thread = std::move(coreThread_);
        core_ = makeCore();
    }
    // The old core winds down without lock_, so other API calls meanwhile reach the fresh core.
    // thread is null when the old core never started its thread.
    old->destroy();
    if (thread) {
        thread->join();
    }
    TPPERF_TEXT(kLogTag, "end", "TPDestroy", "Tideplay destroy");
}

void TidePlayImpl::setAccountContext(const std::string& accountId, const std::string& accessToken) {
    TPPERF_TEXT(kLogTag, "start", "TPAccountChange", "Tideplay account change");
    TPPERF_TEXT(kLogTag, "start", "TPAccountChangeCallback", "Tideplay account change callback");
    // The core tells its listeners of the change; no API lock is held then.
    std::shared_ptr<TidePlayCore> current = core();
    // Only an id that differs from the stored "account-id" changes the account; the same id leads
    // straight to the token change, which runs every time.
    if (accountId != Configuration::getInstance().getOrDefault("account-id", "")) {
        current->changeAccount(accountId);
    }
    current->changeAccessToken(accessToken);
    {
        std::lock_guard lock(lock_);
        // The default transport manager follows the new token, so later default connections use
        // it.
        defaultTransportManager_ = makeTransportManager(accessToken);
    }
    TPPERF_TEXT(kLogTag, "end", "TPAccountChange", "Tideplay account change");
}

void TidePlayImpl::setLogLevel(int level) { Logger::instance().setLogLevel(level); }

void TidePlayImpl::setPerformanceLogLevel(int level) { Logger::instance().setPerformanceLogLevel(level); }

void TidePlayImpl::getServiceEndpoints(std::vector<ServiceEndpoint>& out,
                                       std::shared_ptr<ServiceEndpointFilter> filter) {
    TPPERF_TEXT(kLogTag, "start", "TPGetServices", "Tideplay getServiceEndpoints");
    out = registry_->getServiceEndpointSnapshot(filter);
    TPPERF_TEXT(kLogTag, "end", "TPGetServices", "Tideplay getServiceEndpoints");
}

// Empty options return the shared default, which may be null after suspend. Otherwise each call
// builds a new manager: the stored token is set first and the given options are applied after it.
std::shared_ptr<TTransportManager> TidePlayImpl::getTransportManager(const std::map<std::string, std::string>& options) {
    std::lock_guard lock(lock_);
    if (options.empty()) {
        return defaultTransportManager_;
    }
    ConnectionOptions connection;
    connection.setAccessToken(storedAccessToken());
    connection.fromStringMap(options);
    return std::make_shared<TTransportManager>(connection);
}

std::string TidePlayImpl::getDeviceId() { return tidelink::service::stackPlatform().deviceId(); }

void TidePlayImpl::addListener(std::shared_ptr<DiscoveryListener> listener,
                               std::shared_ptr<ServiceEndpointFilter> filter) {
    std::vector<ServiceEndpoint> known;
    {
        std::lock_guard lock(lock_);
        // Adding a listener that is already registered changes nothing and sends no lists.
        if (registry_->hasListener(listener)) {
            TPPERF_TEXT(kLogTag, "end", "TPAddServiceListener", "Tideplay addListener - listener already exist");
            return;
        }
        registry_->addListener(listener, filter);
        // The snapshot is taken in the same critical section as the add.
        known = registry_->getServiceEndpointSnapshot(filter);
    }
    // The first lists go out after the lock, once per endpoint already known.
    for (const auto& endpoint : known) {
        registry_->notifyListenersOfServiceAdded(endpoint.getDevice(), endpoint.getDescription(), "");
    }
    TPPERF_TEXT(kLogTag, "end", "TPAddServiceListener", "Tideplay addListener");
}

void TidePlayImpl::removeListener(std::shared_ptr<DiscoveryListener> listener) {
    TPPERF_TEXT(kLogTag, "start", "TPRemoveServiceListener", "Tideplay removeListener");
    {
        std::lock_guard lock(lock_);
        registry_->removeListener(listener);
    }
    TPPERF_TEXT(kLogTag, "end", "TPRemoveServiceListener", "Tideplay removeListener");
}

bool TidePlayImpl::refresh(std::shared_ptr<DiscoveryListener> listener) {
    TPPERF_TEXT(kLogTag, "start", "TPRemoveServiceListener", "Tideplay refresh");
    bool refreshed = false;
    {
        std::lock_guard lock(lock_);
        // The discovery manager comes from whichever core is current at the time of the call.
        refreshed = registry_->refresh(listener, core_->getServiceDiscoveryManager());
    }
    TPPERF_TEXT(kLogTag, "end", "TPRemoveServiceListener", "Tideplay refresh");
    return refreshed;
}

void TidePlayImpl::startCallbackService(std::shared_ptr<apache::thrift::TProcessor> processor,
                                        DeviceCallback& callback) {
    // The caller's callback is filled in by the registration, with default options.
    hostCallbackService(std::move(processor), callback, CallbackOptions{});
}

std::string TidePlayImpl::startCallbackService(std::shared_ptr<apache::thrift::TProcessor> processor,
                                               const CallbackOptions& options) {
    DeviceCallback callback;
    hostCallbackService(std::move(processor), callback, options);
    // The JSON describes the device and callback service that the registration filled in.
    return ServiceEndpoint(callback.device, callback.callbackService).toJson();
}

void TidePlayImpl::hostCallbackService(std::shared_ptr<apache::thrift::TProcessor> processor,
                                       DeviceCallback& callback, const CallbackOptions& options) {
    TPPERF_TEXT(kLogTag, "start", "TPAddCallbackProcessor", "Tideplay startCallbackService");
    auto registrar = environment_.registrar();
    // Registration comes first because it fills callback.callbackService, whose sid keys the
    // server in servers_.
    registrar->registerCallback(callback, "?", "unx", options.accessLevel, options.version, options.security);
    std::shared_ptr<tidelink::service::ThreadHandle> server;
    try {
        server = startServer(std::move(processor), callback.callbackService);
    } catch (...) {
        // A registered callback without its server would be handed out and never answer.
        registrar->deregisterCallback(callback);
        throw;
    }
    // The server is kept under the registered sid, which is all stopCallbackService needs to find
    // it.
    servers_.add(callback.callbackService.sid, std::move(server));
    TPPERF_TEXT(kLogTag, "end", "TPAddCallbackProcessor", "Tideplay startCallbackService");
}

void TidePlayImpl::stopCallbackService(const DeviceCallback& callback) {
    TPPERF_TEXT(kLogTag, "start", "TPRemoveCallbackProcessor", "Tideplay stopCallbackService");
    // The server is stopped whether deregistration succeeds or throws; a failure is rethrown only
    // after the stop.
    try {
        environment_.registrar()->deregisterCallback(callback);
    } catch (...) {
        servers_.stop(callback.callbackService.sid);
        throw;
    }
    servers_.stop(callback.callbackService.sid);
    TPPERF_TEXT(kLogTag, "end", "TPRemoveCallbackProcessor", "Tideplay stopCallbackService");
}

void TidePlayImpl::stopCallbackService(const std::string& callbackServiceId) {
    DeviceCallback callback;
    // Only the sid is set; the rest of the callback stays default-constructed for deregistration.
    callback.callbackService.sid = callbackServiceId;
    stopCallbackService(callback);
}

void TidePlayImpl::startService(std::shared_ptr<apache::thrift::TProcessor> processor, Description& service) {
    TPPERF_TEXT(kLogTag, "start", "TPAddServiceProcessor", "Tideplay startService");
    auto registrar = environment_.registrar();
    Description registered;
    // The caller's description is replaced by the one the registrar returns, so the caller holds
    // the sid under which the server is kept.
    registrar->registerService(registered, service, {"ipv4"});
    service = registered;
    servers_.add(service.sid, startServer(std::move(processor), service));
    TPPERF_TEXT(kLogTag, "end", "TPAddServiceProcessor", "Tideplay startService");
}

void TidePlayImpl::stopService(const Description& service) {
    TPPERF_TEXT(kLogTag, "start", "TPRemoveServiceProcessor", "Tideplay stopService");
    try {
        // As with callbacks, the server for the sid stops even when deregistration throws, and the
        // exception then goes on to the caller.
        environment_.registrar()->deregisterService(service);
    } catch (...) {
        servers_.stop(service.sid);
        throw;
    }
    servers_.stop(service.sid);
    TPPERF_TEXT(kLogTag, "end", "TPRemoveServiceProcessor", "Tideplay stopService");
}

} // namespace tideplay
