// The TVs the stream proxy and the master reader never reach: every one the
// player search found in this run, lost or not, by every route it reported.

#include "app/cast/KnownTvAddresses.h"
#include "support/FakeRemotePlayer.h"

#include <gtest/gtest.h>

namespace {

using Addresses = std::vector<std::string>;

TEST(KnownTvAddresses, KeepsEveryRouteOfEveryTvFoundAfterItIsLost) {
    orbelle::app::KnownTvAddresses known;
    auto living = std::make_shared<orbelletest::FakeRemotePlayer>("uuid-1", "Living room");
    auto kitchen = std::make_shared<orbelletest::FakeRemotePlayer>("uuid-2", "Kitchen");
    living->setAddresses({"10.77.0.2"});
    kitchen->setAddresses({"10.77.0.3", "10.77.0.2"});
    known.deviceDiscovered(living);
    known.deviceDiscovered(kitchen);
    EXPECT_EQ(known.all(), (Addresses{"10.77.0.2", "10.77.0.3"}));

    // Lost, then found again on another route: both routes stay its.
    known.deviceLost(living);
    EXPECT_EQ(known.all(), (Addresses{"10.77.0.2", "10.77.0.3"}));
    living->setAddresses({"10.77.0.9"});
    known.deviceDiscovered(living);
    EXPECT_EQ(known.all(), (Addresses{"10.77.0.2", "10.77.0.3", "10.77.0.9"}));
}

} // namespace
