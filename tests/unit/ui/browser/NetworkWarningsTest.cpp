// The local-network warnings: what the neighbour probe's answer and the
// path questions show, and how the screen's answers reset their flags.

#include "tests/support/WiredBrowserScreenFixture.h"

#include <optional>

namespace {

using orbelle::app::Page;
using orbelle::ui::NetworkWarnings;
namespace notification = orbelle::app::notification;

class NetworkWarningsTest : public screentest::WiredBrowserScreenFixture {
protected:
    // A usable network: the probe goes out, and its answer comes back.
    void networkOK(bool notConnected) {
        notifications.post(notification::kNetworkPolicyOK);
        answerProbe(notConnected);
    }
    // As after a restart: no warning on screen, no flag set.
    void forgetWarnings() {
        while (alerts.answerTop(0)) {
        }
        for (int tag : {NetworkWarnings::kPolicyDenied, NetworkWarnings::kNetworkError, NetworkWarnings::kLowDataMode,
                        NetworkWarnings::kVpnDetected})
            warnings().answered(tag);
    }
    std::vector<std::optional<int>> shownTags() const {
        std::vector<std::optional<int>> tags;
        for (const auto& alert : alerts.history())
            tags.push_back(alert.tag);
        return tags;
    }
};

TEST_F(NetworkWarningsTest, TheProbesAnswerAndThePathChooseTheWarnings) {
    const struct {
        const char* name;
        bool notConnected, constrained, usingVpn;
        std::vector<std::optional<int>> tags;
    } cases[] = {
        {"a working network", false, false, false, {}},
        {"not connected, whatever the path", true, true, true, {NetworkWarnings::kNetworkError}},
        {"Low Data", false, true, false, {NetworkWarnings::kLowDataMode}},
        {"VPN", false, false, true, {NetworkWarnings::kVpnDetected}},
        {"both", false, true, true, {NetworkWarnings::kLowDataMode, NetworkWarnings::kVpnDetected}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        forgetWarnings();
        const std::size_t before = alerts.history().size();
        constrained = c.constrained;
        usingVpn = c.usingVpn;
        networkOK(c.notConnected);
        const auto tags = shownTags();
        EXPECT_EQ(std::vector<std::optional<int>>(tags.begin() + static_cast<std::ptrdiff_t>(before), tags.end()),
                  c.tags);
    }
    // The machine's one LAN address.
    EXPECT_EQ(probedFrom.back(), "192.168.5.20");
}

TEST_F(NetworkWarningsTest, TheWarningsWordingAndButtons) {
    constrained = usingVpn = true;
    networkOK(true);
    networkOK(false);
    navigator.topPage = Page::Browser;
    notifications.post(notification::kNetworkPolicyDenied);
    const auto shown = alerts.history();
    ASSERT_EQ(shown.size(), 4u);
    const struct {
        int tag;
        const char* title;
        std::vector<std::string> buttons;
    } expected[] = {
        {NetworkWarnings::kNetworkError, "Network Error", {"OK"}},
        {NetworkWarnings::kLowDataMode, "Low Data Mode", {"OK"}},
        {NetworkWarnings::kVpnDetected, "VPN detected", {"OK", "Hide this warning"}},
        {NetworkWarnings::kPolicyDenied, "Local network permission", {"Settings"}},
    };
    for (std::size_t i = 0; i < shown.size(); ++i) {
        EXPECT_EQ(shown[i].tag, expected[i].tag);
        EXPECT_EQ(shown[i].title, expected[i].title);
        EXPECT_EQ(shown[i].buttons, expected[i].buttons);
    }
    // The device is named in its tablet form.
    EXPECT_NE(shown[0].message.find("Please restart your computer\nand start Orbelle again."), std::string::npos);
}

TEST_F(NetworkWarningsTest, NoWifiAddressSendsNoProbe) {
    wifi = "0.0.0.0";
    notifications.post(notification::kNetworkPolicyOK);
    EXPECT_TRUE(probedFrom.empty());
    EXPECT_EQ(alerts.count(), 0u);
}

TEST_F(NetworkWarningsTest, EachWarningOnceUntilItsAnswerClearsItsFlag) {
    const struct {
        const char* name;
        bool notConnected, constrained, usingVpn;
        int tag;
        int button;
        // Shown again on the next check after that answer.
        bool again;
    } cases[] = {
        {"Network Error, OK", true, false, false, NetworkWarnings::kNetworkError, 0, true},
        {"Low Data Mode, OK", false, true, false, NetworkWarnings::kLowDataMode, 0, true},
        {"VPN detected, OK", false, false, true, NetworkWarnings::kVpnDetected, 0, true},
        {"VPN detected, Hide this warning", false, false, true, NetworkWarnings::kVpnDetected, 1, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        forgetWarnings();
        constrained = c.constrained;
        usingVpn = c.usingVpn;
        networkOK(c.notConnected);
        networkOK(c.notConnected);
        ASSERT_EQ(alerts.count(), 1u);
        EXPECT_EQ(alerts.top().tag, c.tag);
        ASSERT_TRUE(alerts.answerTop(c.button));
        networkOK(c.notConnected);
        networkOK(c.notConnected);
        EXPECT_EQ(alerts.count(), c.again ? 1u : 0u);
    }
}

TEST_F(NetworkWarningsTest, PermissionDeniedOnlyOverTheBrowserAndOnceUntilAnswered) {
    navigator.topPage = Page::Settings;
    notifications.post(notification::kNetworkPolicyDenied);
    EXPECT_EQ(alerts.count(), 0u);
    navigator.topPage = Page::Browser;
    notifications.post(notification::kNetworkPolicyDenied);
    notifications.post(notification::kNetworkPolicyDenied);
    ASSERT_EQ(alerts.count(), 1u);
    EXPECT_EQ(alerts.top().tag, NetworkWarnings::kPolicyDenied);
    ASSERT_TRUE(alerts.answerTop(0));
    // No settings page of the program stands for the system's permission page.
    EXPECT_TRUE(navigator.shown.empty());
    notifications.post(notification::kNetworkPolicyDenied);
    EXPECT_EQ(alerts.count(), 1u);
}

TEST_F(NetworkWarningsTest, AProbeAnsweredAfterTheWarningsWentShowsNothing) {
    usingVpn = true;
    notifications.post(notification::kNetworkPolicyDenied);
    ASSERT_EQ(alerts.count(), 1u);
    notifications.post(notification::kNetworkPolicyOK);
    auto late = std::move(pendingProbe);
    ASSERT_TRUE(late);
    root->browserWiring().detachBrowserScreen();
    late(false);
    EXPECT_EQ(alerts.count(), 1u);
    // The warning shown before they went is answered into nothing.
    ASSERT_TRUE(alerts.answerTop(0));
    // Nor do the notifications reach it any more.
    notifications.post(notification::kNetworkPolicyDenied);
    EXPECT_EQ(alerts.count(), 0u);
}

} // namespace
