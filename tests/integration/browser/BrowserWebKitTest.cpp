// The browser over real WebKitGTK on a virtual display, against a loopback
// origin that logs each request's path, User-Agent and Referer.

#include "app/shell/UserAgent.h"
#include "browser/WebKitSession.h"
#include "browser/WebKitView.h"
#include "integration/browser/LoopbackOrigin.h"
#include "integration/browser/WebKitScreenTest.h"
#include "integration/browser/WebKitTestSupport.h"
#include "ui/browser/screen/BrowserController.h"
#include "ui/browser/screen/ErrorPage.h"

#include <gtest/gtest.h>
#include <gtkmm/window.h>

#include <chrono>
#include <memory>
#include <string>

using namespace std::chrono_literals;
using orbelle::browser::WebKitSession;
using orbelle::browser::WebKitView;
using orbelle::ui::BrowserController;
using orbelletest::spinUntil;
using orbelletest::waitForTitle;

namespace {

// Port 0 is the default; the error-page test passes a fixed port so the origin listens exactly
// where a load failed.
class Origin : public orbelletest::LoopbackOrigin {
public:
    explicit Origin(const std::string& log, int port = 0) : LoopbackOrigin(ORIGIN_SCRIPT, log, port) {}
};

class BrowserWebKitTest : public orbelletest::WebKitScreenTest {
protected:
    // Unlike the navigation test, each fixture has its own session in the fixture's folder.
    BrowserWebKitTest()
        : WebKitScreenTest({120s, "browser integration test", "org.orbelle.BrowserTest", "browser-webkit"}),
          session({folder.file("data"), folder.file("cache")}, orbelle::app::UserAgent::current()),
          main(session.createView()) {
        orbelletest::presentInWindow(window, *main);
    }
    // The controller goes before the window that shows its view is closed.
    ~BrowserWebKitTest() override {
        controller.reset();
        orbelletest::closeWindow(window);
    }

    // Makes and starts the controller. open() and the controller calls dereference controller, so
    // each test calls this first.
    BrowserController& screen() {
        controller = std::make_unique<BrowserController>(
            dependencies(), view, *main);
        controller->start();
        return *controller;
    }
    void open(const std::string& address) {
        view.address = address;
        controller->go();
    }

    WebKitSession session;
    std::unique_ptr<WebKitView> main;
    Gtk::Window window;
    std::unique_ptr<BrowserController> controller;
};

TEST_F(BrowserWebKitTest, DocumentImageAndXhrCarryTheApplicationsAgent) {
    Origin origin(folder.file("origin.log"));
    screen();
    open(origin.url("/agent.html"));
    // The XHR is the last request the page makes, so once it has arrived the document and image
    // entries are in the log too.
    ASSERT_TRUE(spinUntil([&] { return origin.request("/xhr").has_value(); })) << "no XHR reached the origin";
    const std::string agent = orbelle::app::UserAgent::current();
    for (const char* path : {"/agent.html", "/pixel.png", "/xhr"}) {
        auto entry = origin.request(path);
        ASSERT_TRUE(entry) << path;
        EXPECT_EQ((*entry)["agent"], agent) << path;
    }
}

TEST_F(BrowserWebKitTest, DesktopAgentAlsoReachesAPopUpMadeLater) {
    Origin origin(folder.file("origin.log"));
    screen();
    // The fake-agent setting is switched on before the first load, and the pop-up is made only
    // afterwards; every request of both views must carry the desktop agent.
    settings.setBool(orbelle::app::setting::kFakeUserAgent, true);
    open(origin.url("/page.html"));
    ASSERT_TRUE(waitForTitle(*main, "Fixture"));
    auto popup = session.createPopup(*main);
    WebKitView* pop = popup.get();
    controller->popups().adopt(std::move(popup));
    pop->load({origin.url("/second.html"), ""});
    ASSERT_TRUE(waitForTitle(*pop, "Second"));
    ASSERT_TRUE(spinUntil([&] { return origin.request("/pixel.png?second").has_value(); }));
    for (const char* path : {"/page.html", "/second.html", "/pixel.png?second"}) {
        auto entry = origin.request(path);
        ASSERT_TRUE(entry) << path;
        EXPECT_EQ((*entry)["agent"], BrowserController::kDesktopUserAgent) << path;
    }
}

TEST_F(BrowserWebKitTest, AnAgentSwitchedInARunReachesEveryRequestOfTheReloadedPage) {
    Origin origin(folder.file("origin.log"));
    screen();
    open(origin.url("/cached.html"));
    ASSERT_TRUE(spinUntil([&] { return origin.count("/xhr?cached") == 1; })) << "no XHR reached the origin";
    // Requests up to index `before` belong to the first load, which must carry the application's
    // agent.
    const std::size_t before = origin.requests().size();
    EXPECT_EQ(origin.requests().front()["agent"], orbelle::app::UserAgent::current());

    settings.setBool(orbelle::app::setting::kFakeUserAgent, true);
    controller->reloadWebsite();
    // A second cached XHR marks the reload's end, and every request logged after `before` must
    // carry the desktop agent.
    ASSERT_TRUE(spinUntil([&] { return origin.count("/xhr?cached") == 2; })) << "the reload sent no XHR";
    const auto after = origin.requests();
    ASSERT_GT(after.size(), before);
    for (std::size_t i = before; i < after.size(); ++i)
        EXPECT_EQ(after[i]["agent"], BrowserController::kDesktopUserAgent) << after[i]["path"];
}

TEST_F(BrowserWebKitTest, NoWebAssemblyInAPageOrItsFrame) {
    Origin origin(folder.file("origin.log"));
    screen();
    open(origin.url("/wasm.html"));
    // The test waits for either answer from the page and then from the frame, so a report of
    // "object" fails the expectation below rather than timing out.
    ASSERT_TRUE(spinUntil([&] {
        return origin.request("/report?where=page&type=undefined") ||
               origin.request("/report?where=page&type=object");
    }));
    ASSERT_TRUE(spinUntil([&] {
        return origin.request("/report?where=frame&type=undefined") ||
               origin.request("/report?where=frame&type=object");
    }));
    EXPECT_TRUE(origin.request("/report?where=page&type=undefined"));
    EXPECT_TRUE(origin.request("/report?where=frame&type=undefined"));
}

TEST_F(BrowserWebKitTest, ClosedPortShowsTheErrorPageWhoseReloadRetriesTheAddress) {
    // Nothing listens on this port at first, so the load fails and the error page shows while
    // keeping the failed address.
    const int port = orbelletest::closedPort();
    const std::string address = "http://127.0.0.1:" + std::to_string(port) + "/page.html";
    screen();
    open(address);
    ASSERT_TRUE(waitForTitle(*main, orbelle::ui::ErrorPage::kTitle));
    EXPECT_EQ(main->uri(), address);
    // The origin now listens where the page failed: "Reload" reaches it.
    Origin origin(folder.file("origin.log"), port);
    // The error page's first link is its Reload, which now reaches the origin started on the same
    // port.
    main->callFunction("document.querySelector('a').click();", {});
    ASSERT_TRUE(waitForTitle(*main, "Fixture"));
    EXPECT_TRUE(origin.request("/page.html"));
}

TEST_F(BrowserWebKitTest, StopAndAReplacingLoadShowNoErrorPage) {
    Origin origin(folder.file("origin.log"));
    screen();
    open(origin.url("/slow"));
    ASSERT_TRUE(spinUntil([&] { return origin.request("/slow").has_value() && main->isLoading(); }));
    // Stop cancels the slow load while it is running; the next load's end is then checked for any
    // error page it caused.
    controller->stop();
    ASSERT_TRUE(spinUntil([&] { return !main->isLoading(); }));
    // Whatever the cancelled load reports has arrived by the next load's end.
    open(origin.url("/page.html"));
    ASSERT_TRUE(waitForTitle(*main, "Fixture"));

    // A slow load replaced by a new one, not stopped: it must show no error page, and the
    // controller must end up not loading.
    open(origin.url("/slow?second"));
    ASSERT_TRUE(spinUntil([&] { return origin.request("/slow?second").has_value(); }));
    open(origin.url("/second.html"));
    ASSERT_TRUE(waitForTitle(*main, "Second"));
    EXPECT_EQ(main->uri(), origin.url("/second.html"));
    EXPECT_FALSE(controller->isLoading());
}

TEST_F(BrowserWebKitTest, GoWithRefererSendsIt) {
    Origin origin(folder.file("origin.log"));
    screen();
    view.address = origin.url("/page.html");
    // The address is set directly, as open() does, but the load goes through goWithReferer, whose
    // Referer the origin must log.
    controller->goWithReferer("http://referer.test/from");
    ASSERT_TRUE(waitForTitle(*main, "Fixture"));
    auto entry = origin.request("/page.html");
    ASSERT_TRUE(entry);
    EXPECT_EQ((*entry)["referer"], "http://referer.test/from");
}

} // namespace
