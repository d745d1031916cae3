/*
 * Drives the redirect guard through hooks that fake the ad-block switch, three block lists (by
 * address, host and resolved IPs), an asynchronous resolver, the main-view load, the alert and the
 * pop-up drop. Each hook records what it was asked. checkRedirect takes a target, its Referer and
 * a pop-up flag. As the tests show, exempt targets load at once; otherwise, with ad blocking on,
 * the lists are asked in order, and the first yes drops the target silently. No yes, or a failed
 * lookup, raises a dialog. Holding the resolver's completion lets a test answer late, or after the
 * guard is gone. isExempt, dialog and shortened are static and are checked directly.
 */
#include "ui/browser/navigation/RedirectGuard.h"

#include "ui/base/Toast.h"
#include "tests/support/RecordingToast.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

using orbelle::ui::Alert;
using orbelle::ui::RedirectGuard;
using orbelle::ui::Toast;
using orbelle::ui::ToastMessage;

using orbelletest::RecordingToast;

namespace {

// A fake ad blocker and resolver that record what the guard asks.
class RedirectGuardTest : public ::testing::Test {
protected:
    // Hooks are listed in the order the Hooks aggregate takes them. Every lambda captures this,
    // and guard, declared last, is destroyed first, so the fixture outlives it.
    RedirectGuardTest() {
        orbelle::app::product::NavigationSites sites;
        // The exemption test builds the same suffixes again, because the static isExempt takes its
        // own sites.
        sites.redirectExemptSuffixes = {"social.test", "search.test", "short.test"};
        guard = std::make_unique<RedirectGuard>(
            toast,
            RedirectGuard::Hooks{
                [this] { return adBlocking; },
                [this](const std::string& url) {
                    // Each list hook logs a prefix and its argument, so a test can check which
                    // lists ran and in what order.
                    asked.push_back("url " + url);
                    return url == blockedUrl;
                },
                [this](const std::string& host) {
                    asked.push_back("host " + host);
                    return host == blockedHost;
                },
                [this](const std::vector<std::string>& addresses) {
                    // Only the first resolved address is logged and compared against the listed
                    // one.
                    asked.push_back("ips " + addresses.front());
                    return addresses.front() == blockedAddress;
                },
                [this](const std::string& host, std::function<void(std::vector<std::string>)> done) {
                    // Nothing is answered at once; the completion waits in pendingLookup until the
                    // test answers it.
                    asked.push_back("resolve " + host);
                    pendingLookup = std::move(done);
                },
                [this](const std::string& url, const std::string& referer) { loads.push_back(url + " " + referer); },
                [this](Alert alert) { dialogs.push_back(alert); },
                [this] { ++popupsDropped; },
            },
            sites);
    }

    // Moves the completion out and empties pendingLookup before calling it, so a lookup started
    // inside the completion is not wiped afterward. The ASSERT fails the test and leaves the
    // helper when no lookup is pending.
    void answerLookup(std::vector<std::string> addresses) {
        ASSERT_TRUE(pendingLookup);
        auto done = std::move(pendingLookup);
        pendingLookup = {};
        done(std::move(addresses));
    }

    RecordingToast toast;
    // Starts on; tests switch it off to reach the paths that skip the lists.
    bool adBlocking = true;
    // Each list says yes only to the exact value a test stores here.
    std::string blockedUrl, blockedHost, blockedAddress;
    std::vector<std::string> asked, loads;
    std::vector<Alert> dialogs;
    // Counts calls of the drop hook; the pop-up table resets it per row.
    int popupsDropped = 0;
    std::function<void(std::vector<std::string>)> pendingLookup;
    // Held by pointer so a test can destroy the guard while a lookup is still pending.
    std::unique_ptr<RedirectGuard> guard;
};

TEST_F(RedirectGuardTest, ExemptSitesLoadInTheMainViewByTargetOrReferer) {
    struct Case {
        const char* url;
        const char* referer;
        bool exempt;
    };
    const Case cases[] = {
        {"https://www.social.test/x", "", true},
        {"https://m.short.test/x", "", true},
        {"https://ads.test/x", "https://www.search.test/q", true},
        {"https://ads.test/x", "https://social.test/", true},
        // The third site counts only as a target; a Referer must parse.
        {"https://ads.test/x", "https://short.test/", false},
        {"https://ads.test/x", "social.test", false},
        {"https://social.test.ads.test/x", "", false},
    };
    orbelle::app::product::NavigationSites sites;
    sites.redirectExemptSuffixes = {"social.test", "search.test", "short.test"};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.url + std::string(" ") + c.referer);
        // isExempt needs no guard instance, only the request and the sites.
        EXPECT_EQ(RedirectGuard::isExempt({c.url, c.referer}, sites), c.exempt);
    }
    // With ad blocking off, an exempt target still loads straight into the main view with its
    // Referer. No dialog shows and nothing is left waiting.
    adBlocking = false;
    guard->checkRedirect({"https://www.social.test/x", "https://a.test/"}, false);
    EXPECT_EQ(loads, std::vector<std::string>{"https://www.social.test/x https://a.test/"});
    EXPECT_TRUE(dialogs.empty());
    EXPECT_TRUE(guard->waitingAddresses().empty());
}

// The lists stop at the first yes. A URL hit never asks the host list, and a host hit never
// resolves. An address hit needs the lookup to finish first. None of them shows a dialog, queues a
// waiting address or shows a toast.
TEST_F(RedirectGuardTest, FirstYesOfTheAdBlockListsDropsSilently) {
    blockedUrl = "https://a.ads.test/1";
    guard->checkRedirect({"https://a.ads.test/1", ""}, true);
    EXPECT_EQ(asked, std::vector<std::string>{"url https://a.ads.test/1"});

    asked.clear();
    blockedHost = "b.ads.test";
    guard->checkRedirect({"https://b.ads.test/2", ""}, false);
    EXPECT_EQ(asked, (std::vector<std::string>{"url https://b.ads.test/2", "host b.ads.test"}));

    asked.clear();
    blockedAddress = "192.0.2.7";
    guard->checkRedirect({"https://c.ads.test/3", ""}, false);
    // Two addresses come back, but only the first, which is listed, is checked.
    answerLookup({"192.0.2.7", "2001:db8::7"});
    EXPECT_EQ(asked, (std::vector<std::string>{"url https://c.ads.test/3", "host c.ads.test", "resolve c.ads.test",
                                               "ips 192.0.2.7"}));
    EXPECT_TRUE(dialogs.empty());
    EXPECT_TRUE(guard->waitingAddresses().empty());
    EXPECT_TRUE(toast.shown.empty());
}

// A denied pop-up goes with its view; a denied redirect has none, and a
// pop-up the user is asked about waits for the answer.
TEST_F(RedirectGuardTest, PopupsTheListsDenyAreDropped) {
    struct Case {
        const char* what;
        std::string blockedUrl, blockedHost, blockedAddress;
        bool popup;
        // How many times the drop hook should fire for this row: once for a denied pop-up, never
        // for a redirect or an asked-about pop-up.
        int dropped;
    };
    const Case cases[] = {
        {"pop-up on the address list", "https://a.ads.test/1", "", "", true, 1},
        {"pop-up on the host list", "", "a.ads.test", "", true, 1},
        {"pop-up at a listed address", "", "", "192.0.2.7", true, 1},
        {"redirect on the address list", "https://a.ads.test/1", "", "", false, 0},
        {"redirect at a listed address", "", "", "192.0.2.7", false, 0},
        {"pop-up the user is asked about", "", "", "", true, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        popupsDropped = 0;
        blockedUrl = c.blockedUrl;
        blockedHost = c.blockedHost;
        blockedAddress = c.blockedAddress;
        // Every row uses the same target, so which list says yes depends only on which blocked
        // value the row sets.
        guard->checkRedirect({"https://a.ads.test/1", ""}, c.popup);
        if (pendingLookup)
            answerLookup({"192.0.2.7"});
        EXPECT_EQ(popupsDropped, c.dropped);
    }
}

// A target no list denies is asked about only once its lookup ends. Each asked target is queued in
// waitingAddresses, with its pop-up flag at the same index in dialogPopups, in the order asked.
TEST_F(RedirectGuardTest, UnknownAddressesAskTheUserAfterTheLookup) {
    guard->checkRedirect({"https://d.test/4", ""}, false);
    EXPECT_TRUE(dialogs.empty());
    answerLookup({"198.51.100.1"});
    ASSERT_EQ(dialogs.size(), 1u);
    EXPECT_EQ(dialogs[0].title, "Redirect detected");
    // A failed lookup asks as well.
    guard->checkRedirect({"https://e.test/5", ""}, true);
    // An empty answer stands for a failed lookup.
    answerLookup({});
    ASSERT_EQ(dialogs.size(), 2u);
    EXPECT_EQ(dialogs[1].title, "Popup detected");
    EXPECT_EQ(guard->waitingAddresses(), (std::vector<std::string>{"https://d.test/4", "https://e.test/5"}));
    EXPECT_EQ(guard->dialogPopups(), (std::vector<bool>{false, true}));

    // Without ad blocking the lists are not asked.
    adBlocking = false;
    asked.clear();
    guard->checkRedirect({"https://f.test/6", ""}, false);
    EXPECT_TRUE(asked.empty());
    // The dialog comes at once, without any lookup, since nothing is pending to answer.
    EXPECT_EQ(dialogs.size(), 3u);
}

// The completion outlives the guard here. Calling it after reset must not reach the destroyed
// guard, so nothing loads and no dialog shows.
TEST_F(RedirectGuardTest, LookupAnsweredAfterTheGuardIsGoneDoesNothing) {
    guard->checkRedirect({"https://d.test/4", ""}, false);
    auto done = std::move(pendingLookup);
    guard.reset();
    done({"198.51.100.1"});
    EXPECT_TRUE(dialogs.empty());
    EXPECT_TRUE(loads.empty());
}

// Empty, about:blank and javascript: pop-ups show one toast, and further blank pop-ups while it
// shows add none. Once its completion runs, the next blank pop-up shows again. None of them
// reaches a list or a dialog.
TEST_F(RedirectGuardTest, BlankPopupShowsItsMessageOnceWhileItShows) {
    for (const char* address : {"", "about:blank", "javascript:void(0)"})
        guard->checkRedirect({address, ""}, true);
    ASSERT_EQ(toast.shown.size(), 1u);
    EXPECT_EQ(toast.shown[0].text, RedirectGuard::kBlankPopupText);
    EXPECT_EQ(toast.shown[0].seconds, 5);
    EXPECT_TRUE(guard->isShowingBlankPagePopup());
    // Ends the first toast through its recorded completion, which clears the showing state.
    toast.completions[0](false);
    EXPECT_FALSE(guard->isShowingBlankPagePopup());
    guard->checkRedirect({"about:blank", ""}, true);
    EXPECT_EQ(toast.shown.size(), 2u);
    EXPECT_TRUE(dialogs.empty());
    EXPECT_TRUE(asked.empty());
}

// The pop-up variant adds Open as Popup. With ad blocking off, either variant adds Open Settings
// and a closing sentence pointing to the setting. The address follows the text after a blank line.
TEST(RedirectGuardDialog, FourVariants) {
    const std::string redirect =
        "This page wants to redirect you to an other site. In some cases it could be a legit redirect which should "
        "be allowed. If you deny the redirect and your video does not play, please press play again or reload the "
        "page.\n\nhttps://x.test/";
    const std::string popup =
        "This page wants to open a popup (probably advertising). In some cases it could be a legit popup which "
        "should be allowed. If you deny the popup and your video does not play, please press play again or reload "
        "the page.\n\nhttps://x.test/";
    struct Case {
        bool popup;
        bool adBlocking;
        std::string title;
        std::vector<std::string> buttons;
        std::string message;
    };
    const Case cases[] = {
        {true, true, "Popup detected", {"Allow", "Deny", "Open as Popup"}, popup},
        {true, false, "Popup detected", {"Allow", "Deny", "Open as Popup", "Open Settings"},
         popup + "\n\nTo automatically deny popups which are definitely advertising, please enable the Ad-Blocker "
                 "in the app settings."},
        {false, true, "Redirect detected", {"Allow", "Deny"}, redirect},
        {false, false, "Redirect detected", {"Allow", "Deny", "Open Settings"},
         redirect + "\n\nTo automatically deny redirects which are definitely advertising, please enable the "
                    "Ad-Blocker in the app settings."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title + (c.adBlocking ? " on" : " off"));
        // Arguments are the address, whether it is a pop-up, and whether ad blocking is on.
        const Alert alert = RedirectGuard::dialog("https://x.test/", c.popup, c.adBlocking);
        EXPECT_EQ(alert.tag, 101);
        EXPECT_EQ(alert.title, c.title);
        EXPECT_EQ(alert.buttons, c.buttons);
        EXPECT_EQ(alert.message, c.message);
    }
}

TEST(RedirectGuardDialog, AddressIsCutAfterSeventyCodePoints) {
    const std::string seventy = "https://x.test/" + std::string(55, 'a');
    ASSERT_EQ(seventy.size(), 70u);
    EXPECT_EQ(RedirectGuard::shortened(seventy), seventy);
    EXPECT_EQ(RedirectGuard::shortened(seventy + "b"), seventy + "...");
    // 69 ASCII characters, then a two-byte and a four-byte character: the
    // cut keeps the first whole and leaves out the second.
    const std::string multi = seventy.substr(0, 69) + "\u00e4" + "\U0001F600" + "z";
    EXPECT_EQ(RedirectGuard::shortened(multi), seventy.substr(0, 69) + "\u00e4...");
    // Exactly 70 code points in more than 70 bytes: whole.
    const std::string wide = seventy.substr(0, 68) + "\u00e4\u00e4";
    EXPECT_EQ(RedirectGuard::shortened(wide), wide);
    // The dialog message carries the shortened address, not the full one.
    EXPECT_NE(RedirectGuard::dialog(seventy + "b", false, true).message.find(seventy + "..."), std::string::npos);
}

} // namespace
