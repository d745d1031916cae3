// The side menu's rows and the support mail on fakes.

#include "Fakes.h"

#include "support/FakeAlertPresenter.h"
#include "support/TempFolder.h"
#include "ui/settings/MenuController.h"

#include <gtest/gtest.h>

#include <fstream>

namespace {

using orbelle::app::Page;
using orbelle::ui::MenuController;
using orbelle::ui::MenuRow;
using orbelletest::Events;

// Rebuilds the start-page address the controller is given: type 1 gives the support page, type 2
// the browser page and any other type the index page, all with the same query suffix. The tests
// use type 0 as the start page, type 2 for the browser page and type 1 for help.
std::string homepageOfType(int type) {
    return std::string("https://orbelle.org/app/") +
           (type == 1 ? "support.html" : type == 2 ? "browser.html" : "index.html") + "?v=p1";
}

// Every fake and hand-off appends to the one events list, so a test reads back the controller's
// calls in the order it made them.
class MenuControllerTest : public ::testing::Test {
protected:
    // The lambdas capture this and push into events, which is declared before navigator and
    // browser, so the list is built before any fake that logs into it.
    MenuControllerTest() : navigator([this](const std::string& call) { events.push_back(call); }),
          browser([this](const std::string& call) { events.push_back(call); }), mail(events) {
        // The hand-offs log what the controller passes on: the settings one gets the browser's
        // current address, and the bookmarks and local media ones say whether they got the
        // fixture's browser or null.
        orbelle::ui::MenuHandoffs handoffs;
        handoffs.settings = [this](const std::string& address) { events.push_back("settings gets " + address); };
        handoffs.bookmarks = [this](orbelle::app::BrowserScreen* screen) {
            events.push_back(screen == &browser ? "bookmarks gets the browser" : "bookmarks gets none");
        };
        handoffs.localMedia = [this](orbelle::app::BrowserScreen* screen) {
            events.push_back(screen == &browser ? "local media gets the browser" : "local media gets none");
        };
        // The services are passed in this order: navigator, alerts, mail, a browser lookup that
        // answers null while browserRegistered is false, the start-page builder, the review page,
        // a can-open check, an opener, the support address, the version, the device facts and the
        // crash report path.
        menu = std::make_unique<MenuController>(
            orbelle::ui::MenuServices{navigator,
                                      alerts,
                                      mail,
                                      [this] { return browserRegistered ? &browser : nullptr; },
                                      homepageOfType,
                                      "https://orbelle.org/app/review.html",
                                      [this](const std::string& scheme) {
                                          // Logging the scheme lets the rate test check that the
                                          // controller asks about https before it opens anything.
                                          events.push_back("can open " + scheme);
                                          return canOpen;
                                      },
                                      [this](const std::string& uri) { events.push_back("open " + uri); },
                                      "support@orbelle.org",
                                      "1.2.3",
                                      [] {
                                          // The support mail test expects the device name, system
                                          // name and version on the body's first lines, and this
                                          // single address entry on its last line.
                                          orbelle::app::DeviceReport::Facts facts;
                                          facts.deviceName = "Maker Box";
                                          facts.systemName = "Debian GNU/Linux";
                                          facts.systemVersion = "12";
                                          facts.ipAddress = "10.0.0.2";
                                          facts.addresses = {{{"eth0/ipv4", "10.0.0.2"}}};
                                          return facts;
                                      },
                                      folder.file("report.crash")},
            std::move(handoffs));
    }

    // Declared first, so the crash report path exists before the constructor body reads it. The
    // file itself is only written by the support mail test.
    orbelletest::TempFolder folder{"orbelle-menu"};
    Events events;
    orbelletest::FakeNavigator navigator;
    orbelletest::FakeBrowserScreen browser;
    orbelletest::FakeMailComposer mail;
    orbelletest::FakeAlertPresenter alerts;
    // Tests flip these flags before calling select, and the lambdas read them at call time.
    bool browserRegistered = true;
    bool canOpen = true;
    // Built in the constructor body, once every fake it refers to is constructed.
    std::unique_ptr<MenuController> menu;
};

TEST_F(MenuControllerTest, RowsActAndCloseTheMenu) {
    struct Case {
        const char* what;
        MenuRow row;
        Page top;
        std::string address;
        Events expected;
    };
    // Only the start page, type 0, makes the browser row load the browser page. Any other address,
    // the browser page included, just closes the menu. From settings the row shows the browser
    // without loading. The settings row hands over the address before it stops the browser.
    const Case cases[] = {
        {"browser row on the start page loads the browser page", MenuRow::Browser, Page::Browser, homepageOfType(0),
         {"address " + homepageOfType(2), "go", "close menu animated"}},
        {"browser row on another page only closes", MenuRow::Browser, Page::Browser, "https://example.com/",
         {"close menu animated"}},
        {"browser row on the browser page only closes", MenuRow::Browser, Page::Browser, homepageOfType(2),
         {"close menu animated"}},
        {"browser row from settings brings the browser back unloaded", MenuRow::Browser, Page::Settings,
         homepageOfType(0), {"show browser", "close menu animated"}},
        {"settings gets the address before the browser stops", MenuRow::Settings, Page::Browser,
         "https://example.com/a", {"settings gets https://example.com/a", "stop", "show settings", "close menu animated"}},
        {"bookmarks", MenuRow::Bookmarks, Page::Browser, "", {"bookmarks gets the browser", "show bookmarks",
                                                             "close menu animated"}},
        {"local media", MenuRow::LocalMedia, Page::Settings, "", {"local media gets the browser", "show local-media",
                                                                 "close menu animated"}},
        {"help opens the support page in the browser", MenuRow::Help, Page::About, "https://example.com/",
         {"address " + homepageOfType(1), "go", "show browser", "close menu animated"}},
        {"about", MenuRow::About, Page::Browser, "", {"show about", "close menu animated"}},
    };
    // All the cases share one controller, so each one clears events and sets the top page and
    // address first.
    for (const Case& c : cases) {
        events.clear();
        navigator.topPage = c.top;
        browser.address = c.address;
        menu->select(c.row);
        EXPECT_EQ(events, c.expected) << c.what;
    }
}

// Each press asks whether https can be opened. The review page opens only on a yes, and the menu
// closes either way.
TEST_F(MenuControllerTest, RateOpensTheReviewPageOnlyWithAHandler) {
    for (bool handler : {true, false}) {
        events.clear();
        canOpen = handler;
        menu->select(MenuRow::Rate);
        Events expected{"can open https"};
        if (handler)
            expected.push_back("open https://orbelle.org/app/review.html");
        expected.push_back("close menu animated");
        EXPECT_EQ(events, expected) << handler;
    }
}

// With no browser registered, the browser and help rows only show the browser page. Settings gets
// an empty address, which is why the expected text ends in a space, and no stop call follows.
TEST_F(MenuControllerTest, RowsWorkBeforeTheBrowserRegisters) {
    browserRegistered = false;
    navigator.topPage = Page::Settings;
    const std::pair<MenuRow, Events> cases[] = {
        {MenuRow::Browser, {"show browser", "close menu animated"}},
        {MenuRow::Settings, {"settings gets ", "show settings", "close menu animated"}},
        {MenuRow::Help, {"show browser", "close menu animated"}},
    };
    for (const auto& [row, expected] : cases) {
        events.clear();
        navigator.topPage = Page::Settings;
        menu->select(row);
        EXPECT_EQ(events, expected);
    }
}

// The lookup is case sensitive, so "About" fails. The empty name and unknown names give nullopt.
TEST_F(MenuControllerTest, RowNames) {
    const std::pair<const char*, std::optional<MenuRow>> cases[] = {
        {"browser", MenuRow::Browser}, {"settings", MenuRow::Settings}, {"bookmarks", MenuRow::Bookmarks},
        {"local-media", MenuRow::LocalMedia}, {"help", MenuRow::Help}, {"rate", MenuRow::Rate},
        {"about", MenuRow::About}, {"About", std::nullopt}, {"", std::nullopt}, {"related-apps", std::nullopt},
    };
    for (const auto& [name, row] : cases)
        EXPECT_EQ(MenuController::rowNamed(name), row) << name;
}

// With no mail program, a single alert with only OK names the support address, and the menu closes
// with animation.
TEST_F(MenuControllerTest, WithoutAMailProgramTheUserIsToldWhereToWrite) {
    mail.canSend = false;
    menu->sendFeedback();
    ASSERT_EQ(alerts.count(), 1u);
    EXPECT_EQ(alerts.top().title, "Send Feedback");
    EXPECT_EQ(alerts.top().message,
              "Please choose a default mail program in your desktop's settings and try again.\n\n"
              "You can also use a third-party mail client and send your feedback to:\n\n"
              " support@orbelle.org\n\n"
              "We'd love to hear from you.");
    EXPECT_EQ(alerts.top().buttons, (std::vector<std::string>{"OK"}));
    EXPECT_EQ(events, (Events{"close menu animated"}));
}

// When mail can be sent, the checklist alert comes first, offering Contact Support and Cancel. The
// menu closes without animation here, "close menu" rather than "close menu animated".
TEST_F(MenuControllerTest, ContactSupportHandsTheMailOver) {
    menu->sendFeedback();
    ASSERT_EQ(alerts.count(), 1u);
    EXPECT_EQ(alerts.top().title, "Before Contacting Support");
    EXPECT_EQ(alerts.top().message,
              "\u2713 Save your time by checking the How-To, Tutorials and F.A.Q. before sending an email.\n\n"
              "\u2713 Describe your issue as specific as possible - add the model name+number of your streaming "
              "device - add screenshots, videos, error messages.\n\n"
              "\u2713 If casting a specific video fails, send us the address of the website containing the video. "
              "We cannot help you without it.\n\n"
              "\u2713 Be polite - messages containing offending language will be ignored.");
    EXPECT_EQ(alerts.top().buttons, (std::vector<std::string>{"Contact Support", "Cancel"}));
    EXPECT_EQ(events, (Events{"close menu"}));

    // Cancel does nothing.
    alerts.answerTop(1);
    EXPECT_TRUE(mail.composed.empty());

    // The first round runs with no crash file and the second writes one. The controller checks for
    // the file each time it builds the mail.
    for (bool crashReport : {false, true}) {
        if (crashReport)
            std::ofstream(folder.file("report.crash")) << "Exception Type: SIGSEGV\n";
        menu->sendFeedback();
        alerts.answerTop(0);
        ASSERT_FALSE(mail.composed.empty());
        const orbelle::app::MailMessage& message = mail.composed.back();
        EXPECT_EQ(message.recipient, "support@orbelle.org");
        // The subject joins the app name with the version "1.2.3" given in the fixture.
        EXPECT_EQ(message.subject, "Orbelle Pro for Razu TV 1.2.3");
        // The address list ends the device part, followed by one blank line.
        const std::string tail = "    \"eth0/ipv4\" = \"10.0.0.2\";\n\n";
        if (crashReport) {
            EXPECT_EQ(message.attachment, folder.file("report.crash"));
            EXPECT_TRUE(message.body.ends_with(tail + "Attached is my last crash report:"));
        } else {
            EXPECT_FALSE(message.attachment);
            EXPECT_TRUE(message.body.ends_with(tail));
        }
        EXPECT_TRUE(message.body.starts_with("\n\nMy computer and its system version:\nMaker Box (Debian GNU/Linux 12)\n\n"));
    }

    // A hand-off is not thanked; a failed one says how to reach support.
    mail.pending(true);
    EXPECT_EQ(alerts.count(), 0u);
    mail.pending(false);
    ASSERT_EQ(alerts.count(), 1u);
    EXPECT_EQ(alerts.top().title, "Send Feedback");
}

// A video report is the plain support mail with "Video:" and "Page:" lines and a blank line put in
// front of the body, sent to the same recipient with the same subject.
TEST_F(MenuControllerTest, AVideoReportIsTheSupportMailNamingTheVideoAndItsPage) {
    const orbelle::app::MailMessage plain = menu->supportMail();
    const orbelle::app::MailMessage report = menu->videoReportMail("http://v.test/a.mp4", "http://v.test/page");
    EXPECT_EQ(report.recipient, plain.recipient);
    EXPECT_EQ(report.subject, plain.subject);
    EXPECT_EQ(report.body, "Video: http://v.test/a.mp4\nPage: http://v.test/page\n\n" + plain.body);
}

} // namespace
