// The navigation policy, the redirect guard, pop-ups and app links over real
// WebKitGTK on a virtual display, against a loopback origin reached as two
// sites (127.0.0.1 and page.localhost, which WebKit resolves itself).

#include "app/base/DeviceInfo.h"
#include "app/network/HostResolver.h"
#include "app/shell/UserAgent.h"
#include "browser/PageScripts.h"
#include "browser/WebKitSession.h"
#include "browser/WebKitView.h"
#include "integration/browser/LoopbackOrigin.h"
#include "integration/browser/WebKitScreenTest.h"
#include "integration/browser/WebKitTestSupport.h"
#include "support/TempFolder.h"
#include "ui/browser/screen/BrowserController.h"
#include "ui/browser/navigation/BrowserNavigation.h"
#include "ui/base/Toast.h"
#include "tests/support/RecordingToast.h"

#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <gtkmm/window.h>
#include <nlohmann/json.hpp>

#include <sys/stat.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

using namespace std::chrono_literals;
using orbelle::browser::WebKitSession;
using orbelle::browser::WebKitView;
using orbelle::ui::BrowserController;
using orbelle::ui::BrowserNavigation;
using orbelletest::spinFor;
using orbelletest::spinUntil;

namespace {

// A file that cannot be opened yields an empty string, so the mail test can poll the handler's
// output before the handler has written it.
std::string readFile(const std::string& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// A program for mailto: links in the private data folder (the test main
// gives the process its own XDG folders): it appends its address to a file.
std::string installMailHandler() {
    // The static initializer runs once per process: every fixture gets the same output path, and
    // the script, the desktop entry and mimeapps.list are written only the first time. It throws
    // when either XDG variable is unset.
    static const std::string out = [] {
        const char* data = std::getenv("XDG_DATA_HOME");
        const char* config = std::getenv("XDG_CONFIG_HOME");
        if (!data || !config)
            throw std::runtime_error("the test main sets no private XDG folders");
        const std::string applications = std::string(data) + "/applications";
        std::filesystem::create_directories(applications);
        const std::string writer = std::string(data) + "/mail-writer.sh";
        const std::string output = std::string(data) + "/mailto.out";
        // The script appends its first argument, the URI given for %u, as one line, so each launch
        // adds exactly one line to the output file.
        std::ofstream(writer) << "#!/bin/sh\nprintf '%s\\n' \"$1\" >> '" << output << "'\n";
        ::chmod(writer.c_str(), 0755);
        std::ofstream(applications + "/orbelle-test-mail.desktop")
            << "[Desktop Entry]\nType=Application\nName=Test mail\nExec=" << writer
            << " %u\nMimeType=x-scheme-handler/mailto;\nNoDisplay=true\n";
        std::filesystem::create_directories(config);
        // Naming the desktop entry as the default mailto handler makes the default-handler launch
        // in the navigation services run the writer script.
        std::ofstream(std::string(config) + "/mimeapps.list")
            << "[Default Applications]\nx-scheme-handler/mailto=orbelle-test-mail.desktop\n";
        return output;
    }();
    return out;
}

class Origin : public orbelletest::LoopbackOrigin {
public:
    explicit Origin(const std::string& log) : LoopbackOrigin(ORIGIN_SCRIPT, log) {}
};

// One session for the whole program, as the application has: views of
// sessions already gone may share a cached web process.
WebKitSession& sharedSession() {
    // Both statics are built on the first call and outlive every fixture, so every test in the
    // program shares one data folder, one cache and one session.
    static orbelletest::TempFolder folder{"browser-navigation-session"};
    static WebKitSession session({folder.file("data"), folder.file("cache")}, orbelle::app::UserAgent::current());
    return session;
}

class BrowserNavigationTest : public orbelletest::WebKitScreenTest {
protected:
    // Fields are built in declaration order: session before main, which is made from it, and
    // controller before navigation, which takes *controller.
    BrowserNavigationTest()
        : WebKitScreenTest({150s, "browser navigation test", "org.orbelle.NavigationTest", "browser-navigation"}),
          mailOutput(installMailHandler()),
          session(sharedSession()),
          main(session.createView()) {
        orbelletest::presentInWindow(window, *main);
        // The page scripts' installer with one script that reports each
        // document it runs in.
        scripts = std::make_unique<orbelle::browser::PageScripts>(
            session.contentManager(),
            [](std::string_view name) -> std::optional<std::string> {
                if (name != orbelle::browser::PageScripts::scriptNames().front())
                    return "";
                return "new Image().src = '/userscript?' + location.pathname;";
            },
            [](const std::string&, orbelle::ui::ScriptValue) {});

        controller = std::make_unique<BrowserController>(
            dependencies(), view, *main);
        // The callbacks that capture this read adBlocking, resolver, navigator and session at call
        // time, so changing those fields during a test takes effect. A URL containing "/blocked"
        // answers true to its callback, and the last callback makes each pop-up through
        // session.createPopup(*main).
        navigation = std::make_unique<BrowserNavigation>(
            *controller, alerts, toast,
            BrowserNavigation::Services{
                [](const std::string& scheme) { return orbelle::app::DeviceInfo::canOpenScheme(scheme); },
                [](const std::string& uri) {
                    // Launches through GIO's default handler for the URI's scheme, here the writer
                    // script, and reports whether the launch itself succeeded.
                    return g_app_info_launch_default_for_uri(uri.c_str(), nullptr, nullptr) != FALSE;
                },
                [] { return orbelle::app::DeviceInfo::canOpenScheme("mailto"); },
                [this] { return adBlocking; },
                [](const std::string& url) { return url.find("/blocked") != std::string::npos; },
                [](const std::string&) { return false; },
                [](const std::vector<std::string>&) { return false; },
                [this](const std::string& host, std::function<void(std::vector<std::string>)> done) {
                    resolver.resolve(host, std::move(done));
                },
                [this] { return &navigator; },
                [] { return nullptr; },
                [] { return false; },
                [] {},
                [] {},
                [this]() -> std::unique_ptr<orbelle::ui::WebView> { return session.createPopup(*main); },
            });
        // The navigation is attached before start(), so the first load already goes through it.
        controller->setNavigation(navigation.get());
        controller->start();
    }
    // Pop-ups close while the navigation and the controller still exist, and the navigation goes
    // before the controller it holds a reference to.
    ~BrowserNavigationTest() override {
        controller->popups().close();
        navigation.reset();
        controller.reset();
        scripts.reset();
        orbelletest::closeWindow(window);
    }

    // The controller reads the address from view.address when go() runs, so the address must be
    // set first.
    void open(const std::string& address) {
        view.address = address;
        controller->go();
    }
    bool waitForTitle(const std::string& title) { return orbelletest::waitForTitle(*main, title); }
    // A script's click: the engine takes it as a gesture, but the view
    // sees no press.
    void click(const std::string& id) {
        // The element id is passed as the function's id argument, not spliced into the script
        // text.
        main->callFunction("document.getElementById(id).click();", {{"id", id}});
    }
    // What the view tells of the user's press on the page.
    void press() { navigation->guard().userInput(); }

    std::string mailOutput;
    orbelletest::RecordingToast toast;
    orbelle::app::HostResolver resolver;
    bool adBlocking = true;
    WebKitSession& session;
    std::unique_ptr<WebKitView> main;
    std::unique_ptr<orbelle::browser::PageScripts> scripts;
    Gtk::Window window;
    std::unique_ptr<BrowserController> controller;
    std::unique_ptr<BrowserNavigation> navigation;
};

// Each frame kind loads a pixel tagged with its kind in the query, so each expected request shows
// that kind of frame loaded.
TEST_F(BrowserNavigationTest, FramesOfEveryKindLoad) {
    Origin origin(folder.file("origin.log"));
    open(origin.url("/frames.html"));
    for (const char* image : {"/pixel.png?cross", "/pixel.png?blank", "/pixel.png?srcdoc", "/pixel.png?data",
                              "/pixel.png?blob"}) {
        EXPECT_TRUE(spinUntil([&] { return origin.request(image).has_value(); })) << image;
    }
    EXPECT_EQ(alerts.count(), 0u);
    EXPECT_EQ(main->title(), "Frames");
}

// A script on the first site navigates to the second. The guard must hold the load behind a
// dialog, and allowing it must load the target with the old page as Referer.
TEST_F(BrowserNavigationTest, CrossSiteScriptNavigationWaitsForTheUserAndAllowLoadsItWithReferer) {
    Origin origin(folder.file("origin.log"));
    open(origin.url("/jump.html"));
    ASSERT_TRUE(spinUntil([&] { return alerts.count() == 1; })) << "no dialog";
    EXPECT_EQ(alerts.top().title, "Redirect detected");
    ASSERT_TRUE(spinUntil([&] { return !main->isLoading(); }));
    // The old page stays; only the target's document was asked for.
    EXPECT_EQ(main->title(), "Jump");
    EXPECT_EQ(main->uri(), origin.url("/jump.html"));
    // Neither the target's pixel nor its page-script report has arrived, so nothing of the target
    // document ran while the dialog was open.
    EXPECT_FALSE(origin.request("/pixel.png?target"));
    EXPECT_FALSE(origin.request("/userscript?/target.html"));

    ASSERT_TRUE(alerts.answerTop(0));
    ASSERT_TRUE(waitForTitle("Target"));
    ASSERT_TRUE(spinUntil([&] { return origin.request("/pixel.png?target").has_value(); }));
    const auto requests = origin.requests();
    const auto last = std::find_if(requests.rbegin(), requests.rend(),
                                   [](const nlohmann::json& entry) { return entry["path"] == "/target.html"; });
    ASSERT_NE(last, requests.rend());
    EXPECT_EQ((*last)["referer"], origin.url("/jump.html"));
    EXPECT_EQ(controller->originalUrl(), origin.otherSite("/target.html"));
    EXPECT_EQ(alerts.count(), 0u);
}

TEST_F(BrowserNavigationTest, LinkToACrossSiteServerRedirectIsFollowed) {
    Origin origin(folder.file("origin.log"));
    open(origin.url("/link.html"));
    ASSERT_TRUE(waitForTitle("Link"));
    // The click goes to the link that leads through the origin's redirect to the second site,
    // which must load without a dialog.
    click("go");
    ASSERT_TRUE(waitForTitle("Target"));
    EXPECT_EQ(main->uri(), origin.otherSite("/target.html"));
    EXPECT_EQ(alerts.count(), 0u);
}

TEST_F(BrowserNavigationTest, AResponseTheBrowserCannotShowKeepsThePage) {
    Origin origin(folder.file("origin.log"));
    open(origin.url("/link.html"));
    ASSERT_TRUE(waitForTitle("Link"));
    // The clicked /file.bin is fetched, but the view keeps the Link page and its address.
    click("file");
    ASSERT_TRUE(spinUntil([&] { return origin.request("/file.bin").has_value(); }));
    ASSERT_TRUE(spinUntil([&] { return !main->isLoading(); }));
    EXPECT_EQ(main->title(), "Link");
    EXPECT_EQ(main->uri(), origin.url("/link.html"));
}

// A clicked pop-up waits hidden and asks nothing of its address: denied,
// it never does; opened as a pop-up, it loads with the application's agent
// and the page scripts.
TEST_F(BrowserNavigationTest, ClickedPopupLoadsNothingUntilOpened) {
    Origin origin(folder.file("origin.log"));
    open(origin.url("/opener.html"));
    ASSERT_TRUE(waitForTitle("Opener"));
    // Answer 1 releases the hidden view and still nothing is fetched; answer 2, in the last round,
    // shows it, which is checked after the loop.
    for (const int answer : {1, 2}) {
        SCOPED_TRACE(answer);
        press();
        click("pop");
        ASSERT_TRUE(spinUntil([&] { return alerts.count() == 1; })) << "no dialog";
        EXPECT_EQ(alerts.top().title, "Popup detected");
        ASSERT_NE(controller->popups().view(), nullptr);
        EXPECT_FALSE(controller->popups().shown());
        // A load would have asked by now.
        spinFor(1500ms);
        EXPECT_FALSE(origin.request("/popup.html"));
        ASSERT_TRUE(alerts.answerTop(answer));
        if (answer == 1) {
            EXPECT_EQ(controller->popups().view(), nullptr);
            spinFor(1500ms);
            EXPECT_FALSE(origin.request("/popup.html"));
        }
    }
    EXPECT_TRUE(controller->popups().shown());
    // /tick requests show that the pop-up's page is running; only then are its document request,
    // its User-Agent and its script report checked.
    ASSERT_TRUE(spinUntil([&] { return origin.count("/tick") > 0; }));
    const auto document = origin.request("/popup.html");
    ASSERT_TRUE(document);
    EXPECT_EQ((*document)["agent"], orbelle::app::UserAgent::current());
    EXPECT_TRUE(spinUntil([&] { return origin.request("/userscript?/popup.html").has_value(); }));
    EXPECT_EQ(main->title(), "Opener");
}

// One click that opens a hundred windows gets one question: the others are
// dropped, and the next press's click is asked about again.
TEST_F(BrowserNavigationTest, APopupStormOfOneClickAsksOnce) {
    Origin origin(folder.file("origin.log"));
    open(origin.url("/opener.html"));
    ASSERT_TRUE(waitForTitle("Opener"));
    // Each round's title prefix is the page's own count of the windows its click opened; the round
    // expects the count 1.
    for (const std::string storm : {"Storm 1 opened ", "Storm 2 opened "}) {
        press();
        click("storm");
        // Waits for both this round's title and the dialog, which may come in either order.
        ASSERT_TRUE(spinUntil([&] { return main->title().rfind(storm, 0) == 0 && alerts.count() > 0; }));
        EXPECT_EQ(main->title(), storm + "1");
        ASSERT_EQ(alerts.count(), 1u);
        EXPECT_EQ(alerts.top().title, "Popup detected");
        ASSERT_NE(controller->popups().view(), nullptr);
        // Denying the one dialog must leave no dialog and no pop-up view behind from the whole
        // storm.
        ASSERT_TRUE(alerts.answerTop(1));
        EXPECT_EQ(alerts.count(), 0u);
        EXPECT_EQ(controller->popups().view(), nullptr);
    }
    // The same press's script opens no window and asks nothing.
    click("storm");
    ASSERT_TRUE(waitForTitle("Storm 3 opened 0"));
    EXPECT_EQ(alerts.count(), 0u);
    EXPECT_EQ(controller->popups().view(), nullptr);
}

TEST_F(BrowserNavigationTest, BlankPopupShowsItsMessageOnceWhileItShows) {
    Origin origin(folder.file("origin.log"));
    open(origin.url("/opener.html"));
    ASSERT_TRUE(waitForTitle("Opener"));
    click("blank");
    // The first blank pop-up shows the guard's message.
    ASSERT_TRUE(spinUntil([&] { return toast.shown.size() == 1; }));
    click("blank");
    // The second click's window is made and dropped without a message.
    ASSERT_TRUE(spinUntil([&] { return controller->popups().view() != nullptr; }));
    spinFor(300ms);
    EXPECT_EQ(toast.shown.size(), 1u);
    EXPECT_EQ(toast.shown[0].text, orbelle::ui::RedirectGuard::kBlankPopupText);
    EXPECT_EQ(alerts.count(), 0u);
    // Ending the first message through its completion lets the next blank pop-up show the message
    // again, which makes two.
    toast.completions[0](false);
    click("blank");
    EXPECT_TRUE(spinUntil([&] { return toast.shown.size() == 2; }));
}

TEST_F(BrowserNavigationTest, MailLinkOpensTheMailProgramOnAClickOnly) {
    Origin origin(folder.file("origin.log"));
    // Precondition: the mailto handler installed by the fixture must be found.
    ASSERT_TRUE(orbelle::app::DeviceInfo::canOpenScheme("mailto"));
    open(origin.url("/mail.html"));
    ASSERT_TRUE(waitForTitle("Mail"));
    // The page sets its frame to a mail address itself, without a click.
    ASSERT_TRUE(spinUntil([&] { return origin.request("/pixel.png?framed").has_value(); }));
    click("mail");
    ASSERT_TRUE(spinUntil([&] { return readFile(mailOutput).find('\n') != std::string::npos; }));
    // A launch the frame might have started would have written by now.
    spinFor(500ms);
    // Exactly one line, the clicked address: the frame launched nothing.
    EXPECT_EQ(readFile(mailOutput), "mailto:click@example.test\n");
    EXPECT_EQ(main->title(), "Mail");
    EXPECT_EQ(alerts.count(), 0u);
}

} // namespace
