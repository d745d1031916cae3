/*
 * Runs one local-network probe at a time. checkWithFirstRun makes a browser from the factory, arms
 * a timer for probeTime and starts the browse. A policy denial comes back through the main queue,
 * posts the denied notification and stops the probe. If the timer fires first, the probe posts OK
 * (unless it is the first run) and stops. stop() is the one teardown that cancels the timer and
 * frees the browser, and probe_ ties each deferred callback to the probe that armed it.
 */
#include "app/network/CheckNetworkPolicy.h"

#include "app/network/AvahiLocalNetworkBrowser.h"
#include "app/network/NetworkConditions.h"
#include "app/base/NotificationCenter.h"

#include <cstdio>

namespace orbelle::app {
namespace {
constexpr char kPrefix[] = "[CheckNetworkPolicy] ";
} // namespace

CheckNetworkPolicy::CheckNetworkPolicy(Parts parts) : parts_(std::move(parts)) {
    if (!parts_.browsers) {
        // With no factory given, each probe gets a fresh Avahi browser.
        parts_.browsers = [] { return std::make_unique<AvahiLocalNetworkBrowser>(); };
    }
}

CheckNetworkPolicy::~CheckNetworkPolicy() {
    *alive_ = false;
    // The timer lambda captures this with no liveness guard, so a pending timer has to be
    // cancelled before the object goes.
    if (timer_ != tidelink::base::MainQueue::kNoTimer) {
        parts_.mainQueue->cancel(timer_);
    }
    if (browser_) {
        browser_->cancel();
    }
}

void CheckNetworkPolicy::checkWithFirstRun(bool firstRun) {
    if (checking_) {
        line("already checking");
        return;
    }
    checking_ = true;
    // The number is taken before start(), so an event raised from inside start() already carries
    // this probe's number.
    const std::uint64_t probe = ++probe_;
    browser_ = parts_.browsers();
    timer_ = parts_.mainQueue->postAfter(parts_.limits.probeTime, [this, probe, firstRun] {
        if (probe != probe_ || !checking_) {
            return;
        }
        timer_ = tidelink::base::MainQueue::kNoTimer;
        if (!firstRun) {
            parts_.notifications->post(notification::kNetworkPolicyOK);
        }
        stop();
    });
    // The browser may answer from inside start().
    browser_->start(kServiceType, [this, probe](const LocalNetworkBrowser::Event& event) { onBrowserEvent(probe, event); });
}

bool CheckNetworkPolicy::isConstrained() const {
    return parts_.conditions && parts_.conditions->isConstrained();
}

bool CheckNetworkPolicy::isUsingVPN() const {
    return parts_.conditions && parts_.conditions->isUsingVPN();
}

void CheckNetworkPolicy::onBrowserEvent(std::uint64_t probe, const LocalNetworkBrowser::Event& event) {
    using Kind = LocalNetworkBrowser::Event::Kind;
    // Only PolicyDenied ends a probe early. Setup, Ready and Failed are just logged, and the probe
    // runs on until the timer, which then answers OK.
    switch (event.kind) {
    case Kind::Setup:
        line("setup");
        return;
    case Kind::Ready:
        line("ready");
        return;
    case Kind::Failed:
        line("failed");
        return;
    case Kind::PolicyDenied:
        line("waiting " + event.errorText);
        line("ERROR: kDNSServiceErr_PolicyDenied");
        // Never free the browser from inside its own callback.
        parts_.mainQueue->post([this, probe, alive = std::weak_ptr<bool>(alive_)] {
            // The weak pointer dies with the object, so a denial queued before destruction is
            // dropped.
            if (alive.lock()) {
                denied(probe);
            }
        });
        return;
    }
}

void CheckNetworkPolicy::denied(std::uint64_t probe) {
    // A denial from an earlier probe, or one that arrives after the timer has already stopped this
    // probe, is ignored.
    if (probe != probe_ || !checking_) {
        return;
    }
    parts_.notifications->post(notification::kNetworkPolicyDenied);
    stop();
}

void CheckNetworkPolicy::stop() {
    if (timer_ != tidelink::base::MainQueue::kNoTimer) {
        parts_.mainQueue->cancel(timer_);
        timer_ = tidelink::base::MainQueue::kNoTimer;
    }
    if (browser_) {
        browser_->cancel();
        browser_.reset();
    }
    checking_ = false;
    line("done");
}

void CheckNetworkPolicy::line(const std::string& text) const {
    std::string whole = kPrefix + text;
    if (parts_.console) {
        parts_.console(whole);
        return;
    }
    whole += '\n';
    std::fputs(whole.c_str(), stderr);
    std::fflush(stderr);
}

} // namespace orbelle::app
