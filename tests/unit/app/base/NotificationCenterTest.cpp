/*
 * Checks NotificationCenter: observers subscribe to a name and get each post's std::any payload in
 * subscription order. A Subscription ends delivery when reset or destroyed, even during a delivery
 * or after its center is gone.
 */
#include "app/base/NotificationCenter.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

using orbelle::app::NotificationCenter;

TEST(NotificationCenterTest, ObserversHearTheirNameInOrderUntilTheSubscriptionGoes) {
    NotificationCenter center;
    std::vector<std::string> heard;
    auto first = center.subscribe("reloadWebsite", [&](const std::any&) { heard.push_back("first"); });
    std::optional<NotificationCenter::Subscription> second =
        center.subscribe("reloadWebsite", [&](const std::any& info) {
            heard.push_back("second:" + std::any_cast<std::string>(info));
        });
    auto other = center.subscribe("reloadAdblocker", [&](const std::any&) { heard.push_back("other"); });
    center.post("reloadWebsite", std::string("x"));
    // Destroys the second Subscription, so the 'y' post reaches only the first; 'other' never
    // hears reloadWebsite.
    second.reset();
    center.post("reloadWebsite", std::string("y"));
    EXPECT_EQ(heard, (std::vector<std::string>{"first", "second:x", "first"}));
}

TEST(NotificationCenterTest, AnObserverMayEndALaterSubscriptionWhileTheNotificationIsDelivered) {
    NotificationCenter center;
    int later = 0;
    NotificationCenter::Subscription second;
    // Ends the second subscription in the middle of the same post, which must then skip it.
    auto first = center.subscribe("n", [&](const std::any&) { second.reset(); });
    second = center.subscribe("n", [&](const std::any&) { ++later; });
    center.post("n");
    EXPECT_EQ(later, 0);
    EXPECT_FALSE(second.active());
}

// The center dies while kept still holds a subscription; kept then reports inactive, and reset()
// on it must not touch the dead center.
TEST(NotificationCenterTest, ASubscriptionOutlivingItsCenterEndsQuietly) {
    NotificationCenter::Subscription kept;
    {
        NotificationCenter center;
        kept = center.subscribe("n", [](const std::any&) {});
        EXPECT_TRUE(kept.active());
    }
    EXPECT_FALSE(kept.active());
    kept.reset();
}
