/*
 * Resolves a host name and a numeric address through HostResolver in two ways. One is the
 * asynchronous resolve(), whose answer arrives through a callback while the test runs the default
 * GLib main context. The other is the blocking lookupWithin(), called from a worker thread while
 * no main context runs. A Watchdog bounds each test at 60 seconds.
 */
#include "app/network/HostResolver.h"

#include "support/Watchdog.h"

#include <gio/gio.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <thread>
#include <vector>

using namespace std::chrono_literals;
using orbelle::app::HostResolver;

namespace {

// Runs the default main context until the lookup has answered.
std::vector<std::string> lookUp(const HostResolver& resolver, const std::string& host) {
    std::optional<std::vector<std::string>> answer;
    resolver.resolve(host, [&answer](std::vector<std::string> addresses) { answer = std::move(addresses); });
    // Each iteration blocks until a source is ready. The loop ends only after the callback has
    // stored the answer, and the watchdog bounds the wait.
    while (!answer)
        g_main_context_iteration(nullptr, TRUE);
    return *answer;
}

TEST(HostResolver, NumericAddressesOfAHost) {
    orbelletest::Watchdog watchdog{60s, "host resolver"};
    const auto addresses = lookUp(HostResolver{}, "localhost");
    ASSERT_FALSE(addresses.empty());
    for (const std::string& address : addresses)
        EXPECT_TRUE(address == "127.0.0.1" || address == "::1") << address;
    // A numeric address comes back as itself, as a single entry.
    EXPECT_EQ(lookUp(HostResolver{}, "192.0.2.5"), std::vector<std::string>{"192.0.2.5"});
}

// A worker waits for the answer while nothing runs the main context.
TEST(HostResolver, AWorkerWaitsForTheAddressesWithinTheBound) {
    orbelletest::Watchdog watchdog{60s, "host resolver"};
    std::vector<std::string> local;
    std::vector<std::string> numeric;
    std::thread worker([&] {
        // Both calls finish on the worker thread; the main thread only joins it.
        local = HostResolver::lookupWithin("localhost", 20s);
        numeric = HostResolver::lookupWithin("192.0.2.5", 20s);
    });
    worker.join();
    ASSERT_FALSE(local.empty());
    for (const std::string& address : local)
        EXPECT_TRUE(address == "127.0.0.1" || address == "::1") << address;
    EXPECT_EQ(numeric, std::vector<std::string>{"192.0.2.5"});
}

} // namespace
