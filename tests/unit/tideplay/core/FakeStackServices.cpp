/*
 * Implements test doubles for the core's stack services: each start, stop and delete call writes a
 * short string such as "registrar.start" into a Journal that the fake discovery manager shares, so
 * a test can check which calls happened and in what order. Public fields script the outcomes, such
 * as whether reachability starts, how many registrar starts fail and whether a RegistrarUp message
 * is posted. RecordingStateListener collects state events under a mutex, lets a test block until
 * an event has been seen a given number of times, and runs a one-shot hook when "initialized" or
 * "destroyed" arrives.
 */
#include "tests/unit/tideplay/core/FakeStackServices.h"

#include "core/MessageableThread.h"
#include "core/SystemMessage.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>

namespace playercore {

using tidelink::base::SystemMessage;

void Journal::note(const std::string& call) {
    // Calls can come from the core's own threads, so each access takes the mutex.
    std::lock_guard lock(mutex_);
    calls_.push_back(call);
}

std::vector<std::string> Journal::calls() {
    std::lock_guard lock(mutex_);
    // Returns a copy so the caller can inspect it while other threads keep noting calls.
    return calls_;
}

size_t Journal::count(const std::string& call) {
    std::lock_guard lock(mutex_);
    return static_cast<size_t>(std::count(calls_.begin(), calls_.end(), call));
}

void Journal::clear() {
    std::lock_guard lock(mutex_);
    calls_.clear();
}

// The discovery manager writes into the same journal, so its calls interleave with the services'
// in one ordered list.
FakeStackServices::FakeStackServices() : discovery_(std::make_shared<FakeDiscoveryManager>(journal)) {}

bool FakeStackServices::startReachability(tideplay::ReachabilityListener*) {
    // The call is noted even when reachabilityAvailable makes it fail.
    journal.note("reachability.start");
    return reachabilityAvailable;
}

void FakeStackServices::startForwardEngine() {
    journal.note("engine.start");
    if (onStartForwardEngine) {
        onStartForwardEngine();
    }
}

void FakeStackServices::stopForwardEngine() {
    journal.note("engine.stop");
    if (onStopForwardEngine) {
        onStopForwardEngine();
    }
}

void FakeStackServices::startRegistrar() {
    // Noting before the check means a failed start still counts, so with registrarFailures at 2 a
    // test sees three "registrar.start" entries before the registrar is up.
    journal.note("registrar.start");
    if (registrarFailures > 0) {
        --registrarFailures;
        throw std::runtime_error("registrar socket in use");
    }
    registrar_ = true;
    if (registrarComesUp) {
        // RegistrarUp is posted to the thread named "main" only when registrarComesUp is set, so a
        // test can leave the registrar started but never announced.
        tidelink::base::MessageableThread::postTo("main", new SystemMessage(SystemMessage::RegistrarUp));
    }
}

void FakeStackServices::stopRegistrar() {
    journal.note("registrar.stop");
    registrar_ = false;
}

std::shared_ptr<tidelink::service::DiscoveryManagerIf> FakeStackServices::discoveryManager() { return discovery_; }

void FakeStackServices::startDeviceManager() {
    journal.note("dmgr.start");
    deviceManager_ = true;
}

void FakeStackServices::stopDeviceManager() {
    journal.note("dmgr.stop");
    deviceManager_ = false;
}

namespace {
// Joins with commas and no trailing separator: {"a", "b"} gives "a,b", and an empty list gives "".
std::string joined(const std::vector<std::string>& names) {
    std::string text;
    for (const auto& name : names) {
        text += (text.empty() ? "" : ",") + name;
    }
    return text;
}
} // namespace

void FakeStackServices::startExternalServers(const std::vector<std::string>& channels) {
    journal.note("external.start:" + joined(channels));
}

void FakeStackServices::recreateExternalServers(const std::vector<std::string>& channels) {
    journal.note("external.recreate:" + joined(channels));
}

void FakeStackServices::stopExternalServers(const std::vector<std::string>& channels) {
    journal.note("external.stop:" + joined(channels));
}

std::vector<FakeStackServices::ServiceAndDevice> FakeStackServices::allServiceRecords() {
    std::lock_guard lock(mutex_);
    // The copy is taken under the lock so callers never hold a reference into records.
    return records;
}

std::vector<FakeStackServices::ServiceAndDevice> FakeStackServices::remoteServiceRecords() {
    std::lock_guard lock(mutex_);
    std::vector<ServiceAndDevice> remote;
    for (const auto& record : records) {
        // Records whose device uuid is "SELF" are left out of the remote list.
        if (record.second.uuid != "SELF") {
            remote.push_back(record);
        }
    }
    return remote;
}

void FakeStackServices::deleteRemoteRecord(const tidelink::service::Description& service) {
    journal.note("router.delete:" + service.sid);
}

void FakeStackServices::postExpired(const tidelink::service::Description& service,
                                    const tidelink::service::Device& device) {
    journal.note("expired:" + service.sid + "@" + device.uuid);
}

tidelink::service::Description FakeStackServices::deviceManagerDescription() {
    tidelink::service::Description description;
    description.sid = "zove.dmgr";
    return description;
}

void FakeStackServices::setExternalPorts(int32_t plain, int32_t secure) {
    plainPort = plain;
    securePort = secure;
}

bool RecordingStateListener::waitFor(const std::string& event, size_t count) {
    std::unique_lock lock(mutex_);
    // Waits at most ten seconds and returns false if the event has not been seen count times by
    // then; the predicate also covers spurious wakeups.
    return changed_.wait_for(lock, std::chrono::seconds(10), [&] {
        return static_cast<size_t>(std::count(events_.begin(), events_.end(), event)) >= count;
    });
}

size_t RecordingStateListener::count(const std::string& event) {
    std::lock_guard lock(mutex_);
    return static_cast<size_t>(std::count(events_.begin(), events_.end(), event));
}

std::vector<std::string> RecordingStateListener::events() {
    std::lock_guard lock(mutex_);
    return events_;
}

void RecordingStateListener::note(const std::string& event) {
    std::function<void()> hook;
    {
        std::lock_guard lock(mutex_);
        if (event == "initialized") {
            // Moving the hook out and clearing it under the lock makes it run at most once even if
            // the event arrives again.
            hook = std::move(onInitializedHook);
            onInitializedHook = nullptr;
        } else if (event == "destroyed") {
            hook = std::move(onDestroyedHook);
            onDestroyedHook = nullptr;
        }
    }
    if (hook) {
        // The hook runs without the lock, so it may call count or events without deadlocking; the
        // event is appended only afterwards, so a waitFor on it returns only once the hook has
        // finished.
        hook();
    }
    {
        std::lock_guard lock(mutex_);
        events_.push_back(event);
    }
    // Notifying after the lock is released lets woken waiters take the mutex at once.
    changed_.notify_all();
}

} // namespace playercore
