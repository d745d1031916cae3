/*
 * Runs the router's resolver thread, which turns each ResolveServices request into a fetch and a
 * router record. start() wraps this object in a ThreadHandle whose shared_ptr has a no-op deleter,
 * so the handle never deletes the resolver. dispatch() takes ownership of every posted message,
 * reads the device and hash from positions 0 and 1, calls fetch_ and then hands the result to the
 * router. stop() posts Exit, joins, and resets the handle under the same lock as start(), so the
 * resolver can be started again.
 */
#include "core/registry/ServiceResolver.h"

#include "core/registry/ServiceRouter.h"
#include "core/registry/ServiceRouterMessage.h"
#include "core/messaging/SystemMessage.h"
#include "sdk/cpp/base/Logger.h"

#include <exception>
#include <utility>

namespace {
constexpr char kLogTag[] = "svc-router";
}

namespace tidelink::service {

using tidelink::base::Message;
using tidelink::base::SystemMessage;

ServiceResolver::ServiceResolver(ServiceRouter* router, Fetch fetch)
    : MessageableThread("svc-router"), router_(router), fetch_(std::move(fetch)) {}

ServiceResolver::~ServiceResolver() = default;

void ServiceResolver::start() {
    TPLOGD("Instantiating Service Resolver");
    // lock_ orders start() against stop(), so two callers can neither both create a thread nor
    // both join one.
    std::lock_guard lock(lock_);
    if (!thread_.empty()) {
        return;
    }
    // The handle owns the runnable only while the thread runs; stop() lets
    // go of it, so a stopped resolver can be destroyed.
    thread_ = tidelink::service::ThreadHandle(std::shared_ptr<ServiceResolver>(this, [](ServiceResolver*) {}));
    TPLOGD("Starting Service Resolver");
    thread_.start();
}

void ServiceResolver::run() {
    tidelink::base::setCurrentThreadName(getName());
    TPLOGI("Starting ServiceResolver run loop");
    try {
        // An exception from the loop ends the thread after logging; thread_ is not cleared here,
        // so stop() still does the join and reset.
        processMessages();
    } catch (const std::exception& e) {
        TPLOGE("ServiceRouter run failed with exception: %s ", e.what());
        return;
    }
    TPLOGI("ServiceRouter run loop exited");
}

bool ServiceResolver::dispatch(Message* message) {
    // The message is deleted when this returns on every path, Exit included; a null message is
    // ignored and the loop goes on.
    std::unique_ptr<Message> owned(message);
    if (!owned) {
        return true;
    }
    TPLOGI("Service Resolver thread: message=%s", owned->name());
    if (auto* request = dynamic_cast<ServiceRouterMessage*>(owned.get());
        request && request->getCode() == ServiceRouterMessage::ResolveServices) {
        // Positions 0 and 1 are the ones the ServiceRouterMessage constructor fills.
        const Device device = request->getPositional<Device>(0);
        const std::string servicesHash = request->getPositional<std::string>(1);
        TPLOGI("Fetching services for device=%s", device.uuid.c_str());
        DeviceServices result;
        fetch_(device, result, servicesHash);
        TPLOGI("Done fetching services for device=%s. Adding to internal record.", device.uuid.c_str());
        // The record is keyed by result.device, the device as fetch_ filled it in, not the device
        // that was requested.
        router_->addRecord(result.device, result.services);
        return true;
    }
    if (auto* system = dynamic_cast<SystemMessage*>(owned.get()); system && system->getCode() == SystemMessage::Exit) {
        TPLOGI("Processing Exit Message");
        // The only false this returns; every other path keeps the loop running.
        return false;
    }
    return true;
}

void ServiceResolver::stop() {
    std::lock_guard lock(lock_);
    if (thread_.empty()) {
        return;
    }
    TPLOGI("Stopping helper thread");
    post(new SystemMessage(SystemMessage::Exit));
    thread_.join();
    // An empty handle makes a later start() create a fresh thread.
    thread_ = tidelink::service::ThreadHandle();
}

} // namespace tidelink::service
