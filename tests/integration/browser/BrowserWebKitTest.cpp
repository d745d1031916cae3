// The browser over real WebKitGTK on a virtual display, against a loopback
// origin that logs each request's path, User-Agent and Referer.

#include "app/AppSettings.h"
#include "app/GlibMainQueue.h"
#include "app/Navigator.h"
#include "app/NotificationCenter.h"
#include "app/UserAgent.h"
#include "browser/WebKitSession.h"
#include "browser/WebKitView.h"
#include "support/ChildProcess.h"
#include "support/FakeAlertPresenter.h"
#include "support/TempFolder.h"
#include "support/Watchdog.h"
#include "ui/BrowserController.h"
#include "ui/ErrorPage.h"
#include "unit/ui/FakeBrowserView.h"

#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <gtkmm/application.h>
#include <gtkmm/window.h>
#include <nlohmann/json.hpp>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

using namespace std::chrono_literals;
using orbelle::browser::WebKitSession;
using orbelle::browser::WebKitView;
using orbelle::ui::BrowserController;

namespace {

constexpr auto kDeadline = 30s;

Glib::RefPtr<Gtk::Application> gtkApplication() {
    static Glib::RefPtr<Gtk::Application> application = [] {
        gtk_init();
        return Gtk::Application::create("org.orbelle.BrowserTest", Gio::Application::Flags::NON_UNIQUE);
    }();
    return application;
}

// Runs the main loop until the condition holds (true) or the time is up.
bool spinUntil(const std::function<bool()>& condition, std::chrono::seconds limit = kDeadline) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        g_main_context_iteration(nullptr, FALSE);
        if (!g_main_context_pending(nullptr))
            g_usleep(2000);
    }
    return true;
}

// A loopback port nobody listens on (just released).
int closedPort() {
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    socklen_t length = sizeof address;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    ::close(fd);
    return ntohs(address.sin_port);
}

class Origin {
public:
    Origin(const std::string& log, int port = 0)
        : log_(log), process_({"/usr/bin/python3", ORIGIN_SCRIPT, log, std::to_string(port)}) {
        auto line = process_.readLine(kDeadline);
        if (!line || line->rfind("port ", 0) != 0)
            throw std::runtime_error("the origin did not start: " + process_.output());
        port_ = std::stoi(line->substr(5));
    }
    std::string url(const std::string& path) const { return "http://127.0.0.1:" + std::to_string(port_) + path; }
    // The requests logged so far.
    std::vector<nlohmann::json> requests() const {
        std::vector<nlohmann::json> entries;
        std::ifstream file(log_);
        for (std::string line; std::getline(file, line);)
            if (!line.empty())
                entries.push_back(nlohmann::json::parse(line));
        return entries;
    }
    std::optional<nlohmann::json> request(const std::string& path) const {
        for (const auto& entry : requests())
            if (entry["path"] == path)
                return entry;
        return std::nullopt;
    }

private:
    std::string log_;
    orbelletest::ChildProcess process_;
    int port_ = 0;
};

class NoNavigator final : public orbelle::app::Navigator {
public:
    void show(orbelle::app::Page) override {}
    orbelle::app::Page top() const override { return orbelle::app::Page::Browser; }
    void toggleMenu() override {}
    void closeMenu(bool) override {}
    void presentIntro() override {}
};

class BrowserWebKitTest : public ::testing::Test {
protected:
    BrowserWebKitTest()
        : application(gtkApplication()),
          settings(folder.file("settings.ini"), folder.file("group.ini")),
          session({folder.file("data"), folder.file("cache")}, orbelle::app::UserAgent::current()),
          main(session.createView()) {
        window.set_default_size(800, 600);
        window.set_child(main->widget());
        window.present();
    }
    ~BrowserWebKitTest() override {
        controller.reset();
        window.unset_child();
        window.destroy();
        while (g_main_context_iteration(nullptr, FALSE)) {
        }
    }

    BrowserController& screen() {
        controller = std::make_unique<BrowserController>(
            BrowserController::Dependencies{queue, settings, notifications, alerts, [this] { return &navigator; },
                                            [](int type) { return "http://127.0.0.1:9/start" + std::to_string(type); },
                                            orbelle::app::UserAgent::current(), [] { return false; }, {}, {}, {},
                                            {}, "search.invalid", {}, "video.invalid", "www.video.invalid"},
            view, *main);
        controller->start();
        return *controller;
    }
    void open(const std::string& address) {
        view.address = address;
        controller->go();
    }
    bool waitForTitle(WebKitView& web, const std::string& title) {
        return spinUntil([&] { return web.title() == title && !web.isLoading(); });
    }

    orbelletest::Watchdog watchdog{120s, "browser integration test"};
    Glib::RefPtr<Gtk::Application> application;
    orbelletest::TempFolder folder{"browser-webkit"};
    orbelle::app::GlibMainQueue queue;
    orbelle::app::AppSettings settings;
    orbelle::app::NotificationCenter notifications;
    orbelletest::FakeAlertPresenter alerts;
    NoNavigator navigator;
    orbelletest::FakeBrowserView view;
    WebKitSession session;
    std::unique_ptr<WebKitView> main;
    Gtk::Window window;
    std::unique_ptr<BrowserController> controller;
};

TEST_F(BrowserWebKitTest, DocumentImageAndXhrCarryTheApplicationsAgent) {
    Origin origin(folder.file("origin.log"));
    screen();
    open(origin.url("/agent.html"));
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
    settings.setBool(orbelle::app::setting::kFakeUserAgent, true);
    open(origin.url("/page.html"));
    ASSERT_TRUE(waitForTitle(*main, "Fixture"));
    auto popup = session.createPopup(*main);
    WebKitView* pop = popup.get();
    controller->adoptPopup(std::move(popup));
    pop->load({origin.url("/second.html"), ""});
    ASSERT_TRUE(waitForTitle(*pop, "Second"));
    for (const char* path : {"/page.html", "/second.html"}) {
        auto entry = origin.request(path);
        ASSERT_TRUE(entry) << path;
        EXPECT_EQ((*entry)["agent"], BrowserController::kDesktopUserAgent) << path;
    }
}

TEST_F(BrowserWebKitTest, NoWebAssemblyInAPageOrItsFrame) {
    Origin origin(folder.file("origin.log"));
    screen();
    open(origin.url("/wasm.html"));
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
    const int port = closedPort();
    const std::string address = "http://127.0.0.1:" + std::to_string(port) + "/page.html";
    screen();
    open(address);
    ASSERT_TRUE(waitForTitle(*main, orbelle::ui::ErrorPage::kTitle));
    EXPECT_EQ(main->uri(), address);
    // The origin now listens where the page failed: "Reload" reaches it.
    Origin origin(folder.file("origin.log"), port);
    main->callFunction("document.querySelector('a').click();", {});
    ASSERT_TRUE(waitForTitle(*main, "Fixture"));
    EXPECT_TRUE(origin.request("/page.html"));
}

TEST_F(BrowserWebKitTest, StopAndAReplacingLoadShowNoErrorPage) {
    Origin origin(folder.file("origin.log"));
    screen();
    open(origin.url("/slow"));
    ASSERT_TRUE(spinUntil([&] { return origin.request("/slow").has_value() && main->isLoading(); }));
    controller->stop();
    ASSERT_TRUE(spinUntil([&] { return !main->isLoading(); }));
    // Whatever the cancelled load reports has arrived by the next load's end.
    open(origin.url("/page.html"));
    ASSERT_TRUE(waitForTitle(*main, "Fixture"));

    open(origin.url("/slow?second"));
    ASSERT_TRUE(spinUntil([&] { return origin.request("/slow?second").has_value(); }));
    open(origin.url("/second.html"));
    ASSERT_TRUE(waitForTitle(*main, "Second"));
    EXPECT_EQ(main->uri(), origin.url("/second.html"));
    EXPECT_FALSE(controller->state().isLoading);
}

TEST_F(BrowserWebKitTest, GoWithRefererSendsIt) {
    Origin origin(folder.file("origin.log"));
    screen();
    view.address = origin.url("/page.html");
    controller->goWithReferer("http://referer.test/from");
    ASSERT_TRUE(waitForTitle(*main, "Fixture"));
    auto entry = origin.request("/page.html");
    ASSERT_TRUE(entry);
    EXPECT_EQ((*entry)["referer"], "http://referer.test/from");
}

} // namespace
