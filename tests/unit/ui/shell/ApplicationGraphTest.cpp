// The whole graph below the views, as the composition root builds it, with
// fakes only at its edges: a found video from the page to the TV, and the
// one shutdown path over what the launch started.

#include "support/ApplicationGraphFixture.h"
#include "support/LogCapture.h"
#include "support/LoopbackBuffers.h"
#include "support/Watchdog.h"
#include "unit/localmedia/FfmpegFixtures.h"
#include "unit/streaming/HttpFetch.h"

#include "app/base/NotificationCenter.h"
#include "app/network/CheckNetworkPolicy.h"
#include "app/network/HttpFetch.h"
#include "bookmarks/BookmarkStore.h"
#include "ui/bookmarks/BookmarksController.h"
#include "ui/browser/screen/BrowserController.h"
#include "ui/browser/found/FoundVideosController.h"
#include "ui/cast/CastMessages.h"
#include "ui/cast/CastPicker.h"
#include "ui/intro/IntroController.h"
#include "ui/localmedia/LocalMediaController.h"
#include "ui/settings/MenuController.h"
#include "streaming/LocalWebServer.h"
#include "streaming/WebServerLimits.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <thread>

namespace {

using graphtest::ApplicationGraphFixture;
using orbelle::app::FoundVideo;
using orbelle::ui::CastMessages;
using orbelle::ui::ScriptValue;
using namespace std::chrono_literals;

// Reads the TV's one long GET until what it was sent grows, as a player
// reads between two looks at the clock: the server counts bytes as the
// kernel takes them, so a stretch may take all the connection holds before
// the count moves (and a loaded machine may take a while to write more).
void readAStretch(int player, const std::function<std::uint64_t()>& sent) {
    const std::uint64_t before = sent();
    const auto until = std::chrono::steady_clock::now() + 30s;
    const std::size_t most = orbelletest::loopbackHeldAtMost();
    char buffer[4096];
    for (std::size_t taken = 0; sent() == before && taken < most && std::chrono::steady_clock::now() < until;) {
        const ssize_t got = ::recv(player, buffer, sizeof buffer, 0);
        ASSERT_GT(got, 0);
        taken += static_cast<std::size_t>(got);
    }
}

class ApplicationGraphTest : public ApplicationGraphFixture {
protected:
    // A 1 GiB file (sparse) served as handed to the TV: long enough to read
    // a stretch at a time for minutes. Its served path; none when it cannot.
    std::optional<std::string> serveLongClip(const std::string& name) {
        const std::string clip = folder.file(name);
        std::ofstream(clip).close();
        std::filesystem::resize_file(clip, std::uintmax_t{1} << 30);
        const int fd = ::open(clip.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0)
            return std::nullopt;
        return root->webServer().serveHandedFile(fd, name);
    }

    // The TV's one long GET of this address from the root's proxy, from
    // the TV's own address, 127.0.0.2, read into a small buffer; -1 when
    // it cannot be made.
    int tvGetsFromTheProxy(const std::string& address) {
        const int player = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (player < 0)
            return -1;
        sockaddr_in from{};
        from.sin_family = AF_INET;
        ::inet_pton(AF_INET, "127.0.0.2", &from.sin_addr);
        const int small = 4096;
        ::setsockopt(player, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_port = htons(root->proxy().port());
        to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        const std::string path = address.substr(address.find('/', address.find("://") + 3));
        if (::bind(player, reinterpret_cast<sockaddr*>(&from), sizeof from) != 0 ||
            ::connect(player, reinterpret_cast<sockaddr*>(&to), sizeof to) != 0 ||
            !orbelletest::sendAll(player, "GET " + path + " HTTP/1.1\r\nHost: tv\r\n\r\n")) {
            ::close(player);
            return -1;
        }
        return player;
    }

    // The TV's GET is gone at once (a reset), and the relay with it:
    // returns once the proxy sends it nothing more.
    void tvGoneFromTheProxy(int player) {
        const linger reset{1, 0};
        ::setsockopt(player, SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
        ::close(player);
        const auto until = std::chrono::steady_clock::now() + 20s;
        for (std::uint64_t sent = root->proxy().sentToTvCastTo(); std::chrono::steady_clock::now() < until;) {
            std::this_thread::sleep_for(300ms);
            const std::uint64_t now = root->proxy().sentToTvCastTo();
            if (now == sent)
                break;
            sent = now;
        }
    }

    // The page at `address` shows in the main view and the field; its
    // scripts name one video relative to it.
    void pageNamesVideo(const std::string& address, const std::string& video) {
        browserPage.web.address = address;
        browserPage.view.address = address;
        root->browserWiring().foundVideos()->handleMessage("videoReferer", ScriptValue::text(address));
        root->browserWiring().foundVideos()->handleMessage("didFetchTableOfContents", ScriptValue::array({video}));
    }
};

// The page's video goes to the TV as it was found; when it did not load,
// "try again" hands it out through the root's own stream proxy, the one the
// launch started.
TEST_F(ApplicationGraphTest, AFoundVideoReachesTheTvThenGoesAgainThroughTheRootsProxy) {
    launch();
    ASSERT_TRUE(root->proxy().running());
    auto tv = connectedTv();
    const std::string video = "http://10.77.0.1:8080/clips/a%20b.mp4";
    page.found = {{FoundVideo::Kind::Address, video, page.field, page.field, "row"}};

    root->castWiring().videoHandoff()->pick(page.found[0]);
    EXPECT_EQ(page.pageVideoStops, 1);
    EXPECT_EQ(handedOver(*tv), video);
    EXPECT_TRUE(orbelle::app::CastRecord::marks(root->castSession().state().record, page.found.front()));

    queue.advance(6s);
    ASSERT_EQ(alerts.top().tag, CastMessages::kLoadQuestion);
    alerts.answerTop(1);
    const std::string proxied = handedOver(*tv);
    const std::string through =
        ":" + std::to_string(root->proxy().port()) + "/dlnaproxy/10.77.0.1:8080/clips/a%20b.mp4";
    ASSERT_GT(proxied.size(), through.size());
    EXPECT_EQ(proxied.substr(proxied.size() - through.size()), through) << proxied;
}

// A captured playlist or a file of the user's goes to the TV through the
// root's proxy on a retry: the proxy relays the root's own web server on
// this machine's address, and nothing else there (another service on that
// address and the loopback stay refused).
TEST_F(ApplicationGraphTest, TheRootsProxyRelaysItsOwnWebServerAndNothingElseInside) {
    wifi = "127.0.0.1";
    launch();
    ASSERT_TRUE(root->proxy().running() && root->webServer().running());
    const std::string clip = folder.file("clip.ts");
    std::ofstream(clip) << "clip bytes";
    const int fd = ::open(clip.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    const auto served = root->webServer().serveHandedFile(fd, "clip.ts");
    ASSERT_TRUE(served);
    // Another service on this address: a listener whose backlog shows any
    // connection made to it.
    const int otherService = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    sockaddr_in bound{};
    bound.sin_family = AF_INET;
    bound.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof bound;
    ASSERT_EQ(::bind(otherService, reinterpret_cast<sockaddr*>(&bound), sizeof bound), 0);
    ASSERT_EQ(::listen(otherService, 8), 0);
    ASSERT_EQ(::getsockname(otherService, reinterpret_cast<sockaddr*>(&bound), &length), 0);

    const auto throughProxy = [&](const std::string& origin) {
        const std::string address = root->proxy().handOut(origin, {"https://page.example/", "Agent/1"});
        orbelle::app::HttpRequest request;
        request.url = address;
        request.totalTimeout = 30s;
        return orbelle::app::HttpFetch::perform(request);
    };
    const std::string webServer = "http://127.0.0.1:" + std::to_string(root->webServer().port());
    const auto own = throughProxy(webServer + *served);
    EXPECT_EQ(own.status, 200);
    EXPECT_EQ(own.body, "clip bytes");
    EXPECT_EQ(throughProxy("http://127.0.0.1:" + std::to_string(ntohs(bound.sin_port)) + "/x").status, 403);
    EXPECT_LT(::accept(otherService, nullptr, nullptr), 0);
    // So the hand-off sends the web server's addresses through it, and
    // another service's only under a page's grant.
    EXPECT_FALSE(root->proxy().needsGrant(webServer + *served));
    EXPECT_TRUE(root->proxy().needsGrant("http://127.0.0.1:" + std::to_string(ntohs(bound.sin_port)) + "/x"));
    EXPECT_TRUE(root->proxy().needsGrant("http://localhost:" + std::to_string(root->webServer().port()) + "/x"));
    ::close(otherService);
    root->webServer().stopServingHandedFile(*served);
}

// The browser screen the window's opening attached: a video its page's
// scripts name reaches the row through the root's found-videos controller,
// and the row's click hands the TV exactly the address it shows; the
// header's subtitle names the TV the session connected.
TEST_F(ApplicationGraphTest, APageMessagesVideoShowsInTheRowAndTheRowsClickHandsItToTheTv) {
    attachBrowserAtLaunch();
    launch();
    orbelle::ui::BrowserController* screen = root->browserWiring().browserController();
    ASSERT_NE(screen, nullptr);
    EXPECT_EQ(root->screens().browser, screen);
    ASSERT_NE(root->browserWiring().foundVideos(), nullptr);
    EXPECT_EQ(screen->castLink().mediaControls(), root->castWiring().mediaControls());
    auto tv = connectedTv();
    EXPECT_EQ(browserPage.connectedTv, std::optional<std::string>("Living room"));

    pageNamesVideo("http://10.77.0.1:8080/my%20shows/ep%201.html", "clip%20one.mp4");
    const std::string video = "http://10.77.0.1:8080/my%20shows/clip%20one.mp4";
    ASSERT_FALSE(browserPage.rows.empty());
    EXPECT_EQ(browserPage.rows.back().detail, std::optional<std::string>(video));
    EXPECT_EQ(root->browserWiring().foundVideos()->firstVideoAddress(), video);

    root->browserWiring().pickFoundVideo();
    EXPECT_EQ(handedOver(*tv), video);
    const auto& calls = browserPage.web.calls;
    EXPECT_TRUE(std::any_of(calls.begin(), calls.end(), [](const auto& call) {
        return call.body == "quennetStopVideo();";
    })) << "the page's own video did not stop";
    // The row redrew as the hand-over began: the selected video, which the
    // TV is still taking.
    EXPECT_EQ(browserPage.rows.back().state, orbelle::ui::FoundVideoRow::State::Syncing);
    EXPECT_EQ(browserPage.rows.back().detail.value_or(video), video);
}

// A page's "playVideo" message through the root's own parts: the owner of
// the found videos makes the value and resolves the row's number, the
// hand-off takes that value to the TV's setMediaSource, and the session
// holds the very value it is casting.
TEST_F(ApplicationGraphTest, APagesPlayVideoReachesTheTvAndTheSessionHoldsItsValue) {
    attachBrowserAtLaunch();
    launch();
    auto tv = connectedTv();
    const std::string page = "http://10.77.0.1:8080/show/ep.html";
    const std::string video = "http://10.77.0.1:8080/media/v.mp4";
    browserPage.web.address = page;
    browserPage.view.address = page;
    root->browserWiring().foundVideos()->handleMessage("playVideo", ScriptValue::text(video));
    root->browserWiring().foundVideos()->handleMessage("playReferer", ScriptValue::text(page));
    const auto found = root->browserWiring().foundVideos()->videoAt(0);
    ASSERT_TRUE(found);
    EXPECT_FALSE(root->browserWiring().foundVideos()->videoAt(1));
    EXPECT_EQ(found->address, video);
    EXPECT_EQ(found->page, page);
    EXPECT_EQ(found->referer, page);

    root->browserWiring().pickFoundVideo(0);
    EXPECT_EQ(handedOver(*tv), video);
    const auto& record = root->castSession().state().record;
    ASSERT_TRUE(record);
    EXPECT_EQ(record->video, *found);
    EXPECT_FALSE(record->released);
    EXPECT_TRUE(record->awaitingReport);
}

// The page goes: the root's controllers, picker, hand-off and media
// controls go with it, and nothing the session, the notifications, the
// toast or the page's widgets still hold reaches them.
TEST_F(ApplicationGraphTest, DetachingTheBrowserScreenLeavesNoHookIntoItsControllers) {
    attachBrowserAtLaunch();
    launch();
    auto tv = connectedTv();
    pageNamesVideo("http://10.77.0.1:8080/dir/page.html", "a.mp4");
    ASSERT_FALSE(browserPage.rules.requests.empty());

    root->browserWiring().detachBrowserScreen();
    EXPECT_EQ(root->browserWiring().browserController(), nullptr);
    EXPECT_EQ(root->browserWiring().foundVideos(), nullptr);
    EXPECT_EQ(root->browserWiring().browserNavigation(), nullptr);
    EXPECT_EQ(root->browserWiring().networkWarnings(), nullptr);
    EXPECT_EQ(root->castWiring().castPicker(), nullptr);
    EXPECT_EQ(root->castWiring().videoHandoff(), nullptr);
    EXPECT_EQ(root->castWiring().mediaControls(), nullptr);
    EXPECT_EQ(root->castWiring().mpris(), nullptr);
    EXPECT_EQ(root->screens().browser, nullptr);

    const std::size_t rows = browserPage.rows.size();
    const std::size_t toasts = browserPage.toast.shown.size();
    const std::size_t requests = browserPage.rules.requests.size();
    const std::size_t alertsShown = alerts.count();
    // The subtitle as the window last drew it.
    browserPage.connectedTv = "untouched";
    ASSERT_EQ(browserPage.toast.completions.size(), 1u);
    tv->clearCalls();

    // The row's click and the share popover's "Cast now" find no hand-off.
    root->browserWiring().pickFoundVideo();
    root->browserWiring().castNowFromShare();
    // What the screen's parts listened to.
    auto& notifications = root->notifications();
    notifications.post(orbelle::app::notification::kReloadAdblocker);
    notifications.post(orbelle::app::notification::kNetworkPolicyOK);
    notifications.post(orbelle::app::notification::kNetworkPolicyDenied);
    notifications.post(orbelle::ui::BrowserController::kReloadWebViewNotification);
    // The TV's news and its end: the session tells no screen.
    tv->push(tideplay::MediaPlayerStatus(tideplay::ERROR, tideplay::ERROR_CONTENT), 0);
    queue.runPending();
    settle(*tv);
    root->castSession().doDisconnect();
    settle(*tv);
    queue.advance(10s);
    // A message the screen showed finishes after it went.
    for (auto& completion : browserPage.toast.completions)
        if (completion)
            completion(true);

    EXPECT_EQ(browserPage.rows.size(), rows);
    EXPECT_EQ(browserPage.toast.shown.size(), toasts);
    EXPECT_EQ(browserPage.rules.requests.size(), requests);
    EXPECT_EQ(alerts.count(), alertsShown);
    EXPECT_EQ(browserPage.connectedTv, std::optional<std::string>("untouched"));
    const auto calls = tv->calls();
    EXPECT_TRUE(std::none_of(calls.begin(), calls.end(), [](const std::string& call) {
        return call.rfind("setMediaSource ", 0) == 0;
    }));
}

// Without Wi-Fi the hand-off tells the user and the TV is sent nothing; the
// picker the root made reads the same edge.
TEST_F(ApplicationGraphTest, WithoutWifiTheFoundVideoStaysOnThePage) {
    launch();
    auto tv = connectedTv();
    wifi = "0.0.0.0";
    page.found = {{FoundVideo::Kind::Address, "http://10.77.0.1/a.mp4", page.field, "", "row"}};
    root->castWiring().videoHandoff()->pick(page.found[0]);
    settle(*tv);
    queue.advance(3s);
    EXPECT_TRUE(tv->calls().empty());
    const std::string notOnWifi = CastMessages::notOnWifi().title;
    ASSERT_EQ(alerts.count(), 1u);
    EXPECT_EQ(alerts.top().title, notOnWifi);
    alerts.answerTop(0);
    root->castWiring().castPicker()->showNoCastDevice();
    ASSERT_EQ(alerts.count(), 1u);
    EXPECT_EQ(alerts.top().title, notOnWifi);
}

// The machine's LAN address has one source, the fixture's edge: the
// session's splash, the hand-off's proxy address and both "not on Wi-Fi"
// answers read the same fake, never the machine's own address.
TEST_F(ApplicationGraphTest, TheSessionTheHandoffAndTheProxyReadTheOneLanAddress) {
    launch();
    // A TV showing nothing: the session hands it the splash once connected.
    auto tv = std::make_shared<orbelletest::FakeRemotePlayer>("uuid-idle", "Kitchen");
    tvs.push_back(tv);
    tv->setStatus(tideplay::MediaPlayerStatus(tideplay::NO_MEDIA, tideplay::GOOD));
    std::thread([&] { root->castSession().discoveryListener()->deviceDiscovered(tv); }).join();
    queue.runPending();
    root->castSession().selectDevice(0);
    const std::string splash = handedOver(*tv);
    const std::string web = "http://" + std::string(kWifi) + ":" + std::to_string(root->webServer().port()) + "/";
    EXPECT_EQ(splash.rfind(web, 0), 0u) << splash;
    EXPECT_TRUE(splash.ends_with(orbelle::app::CastSession::kSplashFile)) << splash;

    page.found = {{FoundVideo::Kind::Address, "http://10.77.0.1/a.mp4", page.field, "", "row"}};
    root->castWiring().videoHandoff()->pick(page.found[0]);
    EXPECT_EQ(handedOver(*tv), "http://10.77.0.1/a.mp4");
    queue.advance(6s);
    ASSERT_EQ(alerts.top().tag, CastMessages::kLoadQuestion);
    alerts.answerTop(1);
    const std::string proxied = handedOver(*tv);
    const std::string proxy = "http://" + std::string(kWifi) + ":" + std::to_string(root->proxy().port()) + "/";
    EXPECT_EQ(proxied.rfind(proxy + "dlnaproxy/", 0), 0u) << proxied;

    std::vector<orbelle::app::CastEvent::Kind> events;
    root->castSession().setEventHandler([&](const orbelle::app::CastEvent& event) { events.push_back(event.kind); });
    wifi = "0.0.0.0";
    root->castSession().autoconnect();
    EXPECT_EQ(events, std::vector{orbelle::app::CastEvent::Kind::NotOnWifi});
    EXPECT_EQ(root->wifiAddress(), "0.0.0.0");
}

// The support mail's device report lists the addresses the one LAN-address
// source reads, never the machine's own interfaces; without a list it says
// so.
TEST_F(ApplicationGraphTest, TheDeviceReportListsTheOneSourcesAddresses) {
    launch();
    orbelle::ui::MenuController& menu = *root->menuWiring().menuController();
    const std::string body = menu.supportMail().body;
    EXPECT_NE(body.find("Connected to Wi-Fi: YES"), std::string::npos) << body;
    EXPECT_NE(body.find("\"eth0/ipv4\" = \"192.168.5.20\";\n    \"eth0/ipv6\" = \"fd00::20\";"), std::string::npos)
        << body;

    wifi = "0.0.0.0";
    interfaces = std::nullopt;
    const std::string offline = menu.supportMail().body;
    EXPECT_NE(offline.find("Connected to Wi-Fi: NO"), std::string::npos) << offline;
    EXPECT_NE(offline.find("My IP addresses are:\n(null)\n"), std::string::npos) << offline;
}

// A clip named from outside is read as media by ffprobe, taken into the
// temporary folder and handed over through the session the browser
// connected; the address the TV gets is the root's web server's, which
// serves the clip's bytes.
TEST_F(ApplicationGraphTest, AClipFromOutsideGoesToTheTvFromTheRootsWebServer) {
    REQUIRE_FFMPEG();
    orbelletest::Watchdog watchdog(120s, "the clip's cast");
    const std::string clip = folder.file("outside/clip.mp4");
    std::filesystem::create_directories(folder.file("outside"));
    ASSERT_TRUE(lmtest::ffmpeg({"-f", "lavfi", "-i", "testsrc=size=160x120:rate=10:duration=1", "-c:v", "libx264",
                                "-pix_fmt", "yuv420p", "-preset", "ultrafast", clip}));
    launch();
    auto tv = connectedTv();

    root->localMediaWiring().controller()->castFile(clip);
    // The probe runs on the listing worker, its answer on the main queue.
    const auto deadline = std::chrono::steady_clock::now() + 30s;
    while (tv->calls().empty() && std::chrono::steady_clock::now() < deadline) {
        queue.runPending();
        std::this_thread::sleep_for(2ms);
    }
    const std::string address = handedOver(*tv);
    const std::string served = "http://" + std::string(kWifi) + ":" + std::to_string(root->webServer().port()) + "/";
    ASSERT_EQ(address.rfind(served, 0), 0u) << address;
    EXPECT_TRUE(address.ends_with("clip.mp4")) << address;

    orbelle::app::HttpRequest request;
    request.url = "http://127.0.0.1:" + std::to_string(root->webServer().port()) + address.substr(served.size() - 1);
    request.totalTimeout = 30s;
    const orbelle::app::HttpResponse response = orbelle::app::HttpFetch::perform(request);
    EXPECT_EQ(response.status, 200) << request.url;
    EXPECT_EQ(response.body.size(), std::filesystem::file_size(clip));
}

// A read of a file that does not answer (its probe held on a latch the
// test holds, as a share that stopped answering holds it) holds only its
// own cast: a later cast goes to the TV meanwhile, nothing is in flight for
// the first, and once it answers nothing of it is handed over.
TEST_F(ApplicationGraphTest, AReadThatDoesNotAnswerHoldsOnlyItsOwnCast) {
    REQUIRE_FFMPEG();
    orbelletest::Watchdog watchdog(120s, "the held read");
    std::filesystem::create_directories(folder.file("outside"));
    std::filesystem::create_directories(folder.file("bin"));
    const std::string clip = folder.file("outside/clip.mp4");
    const std::string stuck = folder.file("outside/stuck.mp4");
    ASSERT_TRUE(lmtest::ffmpeg({"-f", "lavfi", "-i", "testsrc=size=160x120:rate=10:duration=1", "-c:v", "libx264",
                                "-pix_fmt", "yuv420p", "-preset", "ultrafast", clip}));
    std::filesystem::copy_file(clip, stuck);
    // ffprobe as found on the path, but held on the latch for the stuck file.
    const std::string path = std::getenv("PATH") ? std::getenv("PATH") : "";
    std::string real;
    for (std::size_t at = 0; real.empty() && at <= path.size();) {
        const std::size_t end = std::min(path.find(':', at), path.size());
        const std::string candidate = path.substr(at, end - at) + "/ffprobe";
        if (::access(candidate.c_str(), X_OK) == 0)
            real = candidate;
        at = end + 1;
    }
    ASSERT_FALSE(real.empty());
    const std::string latch = folder.file("latch");
    const std::string held = folder.file("held");
    ASSERT_EQ(::mkfifo(latch.c_str(), 0600), 0);
    std::ofstream(folder.file("bin/ffprobe")) << "#!/bin/sh\nfor last; do :; done\ncase \"$last\" in *stuck.mp4) touch '"
                                              << held << "'; cat '" << latch << "' >/dev/null;; esac\nexec '" << real
                                              << "' \"$@\"\n";
    std::filesystem::permissions(folder.file("bin/ffprobe"), std::filesystem::perms::owner_all);
    ASSERT_EQ(::setenv("PATH", (folder.file("bin") + ":" + path).c_str(), 1), 0);
    const auto release = [&] {
        const int writer = ::open(latch.c_str(), O_WRONLY | O_NONBLOCK);
        if (writer >= 0)
            ::close(writer);
    };
    struct Restore {
        std::function<void()> undo;
        ~Restore() { undo(); }
    } restore{[&] {
        release();
        ::setenv("PATH", path.c_str(), 1);
    }};
    const auto pumpUntil = [&](const std::function<bool()>& done, std::chrono::seconds within) {
        const auto deadline = std::chrono::steady_clock::now() + within;
        while (!done() && std::chrono::steady_clock::now() < deadline) {
            settle(*tvs.back());
            queue.advance(50ms);
            std::this_thread::sleep_for(5ms);
        }
        settle(*tvs.back());
    };
    const auto sources = [&](orbelletest::FakeRemotePlayer& tv) {
        const auto calls = tv.calls();
        return std::count_if(calls.begin(), calls.end(),
                             [](const std::string& call) { return call.starts_with("setMediaSource"); });
    };
    launch();
    auto tv = connectedTv();
    root->localMediaWiring().controller()->castFile(stuck);
    pumpUntil([&] { return std::filesystem::exists(held); }, 30s);
    ASSERT_TRUE(std::filesystem::exists(held));

    // Well before the held probe's time is up.
    root->localMediaWiring().controller()->castFile(clip);
    pumpUntil([&] { return sources(*tv) > 0; }, 5s);
    ASSERT_EQ(sources(*tv), 1);
    EXPECT_TRUE(handedOver(*tv).ends_with("clip.mp4"));
    // The TV plays it: nothing is in flight, the held read holds nothing.
    tv->push(tideplay::MediaPlayerStatus(tideplay::PLAYING, tideplay::GOOD), 0);
    queue.runPending();
    settle(*tv);
    EXPECT_FALSE(root->castSession().handOverInFlight());

    release();
    pumpUntil([] { return false; }, 2s);
    EXPECT_EQ(sources(*tv), 1);
    EXPECT_TRUE(handedOver(*tv).ends_with("clip.mp4"));
}

// The page's video picked while a file named to cast is still being written
// (the program waiting for it) goes to the TV, and the file does not
// replace it once it is complete: the latest cast asked for wins, whichever
// screen it came through.
TEST_F(ApplicationGraphTest, ThePagesVideoPickedWhileAFileIsWaitedForIsNotReplacedByIt) {
    REQUIRE_FFMPEG();
    orbelletest::Watchdog watchdog(120s, "the file and the page's video");
    std::filesystem::create_directories(folder.file("outside"));
    const std::string clip = folder.file("outside/clip.mp4");
    ASSERT_TRUE(lmtest::ffmpeg({"-f", "lavfi", "-i", "testsrc=size=160x120:rate=10:duration=20", "-c:v", "libx264",
                                "-pix_fmt", "yuv420p", "-preset", "ultrafast", clip}));
    std::string bytes;
    {
        std::ifstream in(clip, std::ios::binary);
        bytes.assign(std::istreambuf_iterator<char>(in), {});
    }
    const std::string download = folder.file("outside/download.mp4");
    // Written a piece every 20 ms over 3 s, as a download is.
    std::ofstream(download, std::ios::binary) << bytes.substr(0, bytes.size() / 10);
    std::atomic<bool> written = false;
    std::thread writer([&] {
        std::ofstream out(download, std::ios::binary | std::ios::app);
        const std::size_t piece = bytes.size() / 150 + 1;
        for (std::size_t at = bytes.size() / 10; at < bytes.size(); at += piece) {
            out << bytes.substr(at, piece) << std::flush;
            std::this_thread::sleep_for(20ms);
        }
        written = true;
    });
    const auto pump = [&](std::chrono::milliseconds virtualTime) {
        for (auto left = virtualTime; left > 0ms; left -= 50ms) {
            settle(*tvs.back());
            queue.advance(50ms);
            std::this_thread::sleep_for(5ms);
        }
        settle(*tvs.back());
    };
    launch();
    auto tv = connectedTv();
    root->localMediaWiring().controller()->castFile(download);
    pump(1s);
    ASSERT_TRUE(root->castSession().handOverInFlight());

    const std::string video = "http://10.77.0.1:8080/clips/a.mp4";
    page.found = {{FoundVideo::Kind::Address, video, page.field, page.field, "row"}};
    tv->clearCalls();
    root->castWiring().videoHandoff()->pick(page.found[0]);
    EXPECT_EQ(handedOver(*tv), video);
    writer.join();
    ASSERT_TRUE(written);
    pump(20s);
    EXPECT_EQ(handedOver(*tv), video);
    const auto calls = tv->calls();
    EXPECT_EQ(std::count_if(calls.begin(), calls.end(),
                            [](const std::string& call) { return call.starts_with("setMediaSource"); }),
              1);
    // Only the video's own question: nothing of the file is told.
    ASSERT_EQ(alerts.count(), 1u);
    EXPECT_EQ(alerts.top().tag, CastMessages::kLoadQuestion);
}

// Two hosts of the network with eight slow readers each hold every shared
// worker of the root's web server: the TV the session connected to is
// answered at once, while they still hold them.
TEST_F(ApplicationGraphTest, TheConnectedTvIsServedWhileOtherHostsHoldEveryWorker) {
    orbelletest::Watchdog watchdog(60s, "the TV beside other hosts");
    constexpr char kTv[] = "127.0.0.77";
    launch();
    auto tv = connectedTv({kTv});
    const std::string tmp = root->paths().tmp();
    std::ofstream(tmp + "/tv.txt") << "tv";
    // A hole: read from disk as zeros, far longer than the readers take.
    std::ofstream(tmp + "/long.mp4").close();
    std::filesystem::resize_file(tmp + "/long.mp4", std::uintmax_t{1} << 30);
    const uint16_t port = root->webServer().port();
    const orbelle::streaming::WebServerLimits limits;
    std::vector<int> readers;
    for (const char* host : {"127.0.0.10", "127.0.0.11"}) {
        for (size_t each = 0; each < limits.workersPerAddress; ++each) {
            readers.push_back(orbelletest::connectToServer(port, 4096, host));
            ASSERT_GE(readers.back(), 0);
            ASSERT_TRUE(orbelletest::sendAll(readers.back(), "GET /tmp/long.mp4 HTTP/1.1\r\nHost: tv\r\n\r\n"));
        }
    }
    // Every shared worker has begun an answer that is not read.
    auto answering = [&] {
        return std::count_if(readers.begin(), readers.end(), [](int fd) {
            int queued = 0;
            return ::ioctl(fd, FIONREAD, &queued) == 0 && queued > 0;
        });
    };
    while (answering() < static_cast<long>(limits.workers))
        std::this_thread::sleep_for(5ms);

    const int fromTv = orbelletest::connectToServer(port, 0, kTv);
    ASSERT_GE(fromTv, 0);
    // Far below the time the readers hold their workers.
    const timeval patience{10, 0};
    ::setsockopt(fromTv, SOL_SOCKET, SO_RCVTIMEO, &patience, sizeof patience);
    ASSERT_TRUE(orbelletest::sendAll(fromTv, "GET /tmp/tv.txt HTTP/1.1\r\nHost: tv\r\nConnection: close\r\n\r\n"));
    const std::string answer = orbelletest::answerOf(fromTv);
    ::close(fromTv);
    EXPECT_EQ(0u, answer.rfind("HTTP/1.1 200", 0)) << "the TV was not answered: " << answer.substr(0, 100);
    EXPECT_TRUE(answer.ends_with("\r\n\r\ntv")) << answer.substr(0, 200);
    for (const int fd : readers)
        ::close(fd);
    root->castSession().doDisconnect();
    settle(*tv);
}

// The window closed while a video plays on the TV: the TV's announcement
// lost for a while is no stop. The servers keep serving it while it may
// play on, a TV found again is taken up, and once it stays gone past the
// grace time the background ends as after a stop.
TEST_F(ApplicationGraphTest, InTheBackgroundALostTvIsServedUntilItStaysGonePastTheGraceTime) {
    attachBrowserAtLaunch();
    launch();
    auto tv = connectedTv();
    // What the TV plays is this program's video, not the splash.
    tv->setMediaInfo(tideplay::MediaPlayerInfo("", "{\"title\":\"http://10.77.0.1\"}", ""));
    root->castSession().localMediaChosen(false);
    ASSERT_TRUE(root->lifecycle().didEnterBackground());
    queue.runPending();
    auto serving = [&] { return root->webServer().running() && root->proxy().running(); };
    auto lose = [&] {
        std::thread([&] { root->castSession().discoveryListener()->deviceLost(tv); }).join();
        queue.runPending();
    };

    lose();
    queue.advance(9s);
    EXPECT_TRUE(serving());
    std::thread([&] { root->castSession().discoveryListener()->deviceDiscovered(tv); }).join();
    queue.runPending();
    settle(*tv);
    queue.advance(2s);
    settle(*tv);
    EXPECT_TRUE(root->castSession().state().isConnected);
    queue.advance(70s);
    settle(*tv);
    EXPECT_TRUE(serving());
    EXPECT_TRUE(root->lifecycle().hasBackgroundTask());

    lose();
    queue.advance(50s);
    EXPECT_TRUE(serving());
    queue.advance(20s);
    EXPECT_FALSE(serving());
    queue.advance(3s);
    EXPECT_FALSE(root->lifecycle().hasBackgroundTask());
}

// A TV lost from the search while it plays a file of the user's is still
// the TV cast to wherever the user looks (the Casting sheet with its
// Disconnect, the subtitle, the desktop's controls), and its file stays
// served as long as it reads it, however long the loss lasts: by new
// requests, or over one long GET as a player reads a file. A whole grace
// without a read gives it up: its file goes, and found again still playing
// it, it is not shown as playing a file that is gone.
TEST_F(ApplicationGraphTest, ALostTvStaysTheTvCastToAndKeepsItsFileWhileItReadsIt) {
    attachBrowserAtLaunch();
    launch();
    // The test reads as the TV does, from the TV's address.
    auto tv = connectedTv({"127.0.0.1"});
    const auto served = serveLongClip("clip.mp4");
    ASSERT_TRUE(served);
    const std::string address = root->webServer().urlFor(kWifi, *served).value_or("");
    const std::string local = root->webServer().urlFor("127.0.0.1", *served).value_or("");
    orbelle::app::CastSession& session = root->castSession();
    session.localMediaChosen(false);
    ASSERT_TRUE(session.handOver(address, "{\"title\":\"Files\"}", orbelle::app::HandOverOptions::localMedia(),
                                 orbelle::app::ServingLease([&web = root->webServer(), path = *served] {
                                     web.stopServingHandedFile(path);
                                 })));
    ASSERT_EQ(handedOver(*tv), address);
    tv->setMediaInfo(tideplay::MediaPlayerInfo(address, "{\"title\":\"Files\"}", ""));
    const auto read = [&] {
        orbelle::app::HttpRequest request;
        request.url = local;
        request.totalTimeout = 30s;
        request.stopAfterHeaders = true;
        return orbelle::app::HttpFetch::perform(request).status;
    };
    ASSERT_EQ(read(), 200);

    std::thread([&] { session.discoveryListener()->deviceLost(tv); }).join();
    queue.runPending();
    root->castWiring().castPicker()->chooseDevice();
    EXPECT_EQ(alerts.top().title, "Casting to Living room");
    EXPECT_EQ(alerts.top().buttons, (std::vector<std::string>{"Disconnect", "Cancel"}));
    alerts.answerTop(1);
    EXPECT_EQ(browserPage.connectedTv, std::optional<std::string>("Living room"));
    // Read every 25 s for over two minutes of loss.
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(read(), 200) << i;
        queue.advance(25s);
    }
    EXPECT_TRUE(session.isMediaLoaded());
    EXPECT_TRUE(root->castWiring().mediaControls()->nowPlaying().loaded);

    // One long GET, read a stretch every 25 s, two whole graces without a
    // new request.
    const std::string path = local.substr(local.find("/handed/"));
    const int player = orbelletest::connectToServer(root->webServer().port(), 4096);
    ASSERT_GE(player, 0);
    ASSERT_TRUE(orbelletest::sendAll(player, "GET " + path + " HTTP/1.1\r\nHost: tv\r\n\r\n"));
    for (int i = 0; i < 6; ++i) {
        readAStretch(player, [this] { return root->webServer().sentToFavoured(); });
        queue.advance(25s);
        EXPECT_TRUE(session.isLostTvTakenAsPlaying()) << i;
    }
    EXPECT_TRUE(session.isMediaLoaded());
    ::close(player);
    const auto until = std::chrono::steady_clock::now() + 20s;
    while (root->webServer().sendingToFavoured(path) && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(10ms);

    // No read for a whole grace: given up.
    queue.advance(80s);
    EXPECT_TRUE(session.isMediaLoaded());
    queue.advance(5s);
    EXPECT_EQ(read(), 404);
    EXPECT_FALSE(session.isMediaLoaded());
    EXPECT_FALSE(root->castWiring().mediaControls()->nowPlaying().loaded);
    EXPECT_EQ(browserPage.connectedTv, std::nullopt);

    // Found again still playing it: the splash goes over what it can no
    // longer read.
    tv->clearCalls();
    std::thread([&] { session.discoveryListener()->deviceDiscovered(tv); }).join();
    queue.runPending();
    EXPECT_FALSE(session.isMediaLoaded());
    settle(*tv);
    queue.advance(2s);
    settle(*tv);
    EXPECT_TRUE(session.state().isConnected);
    EXPECT_TRUE(session.state().isSplashLoaded);
    EXPECT_FALSE(session.isMediaLoaded());

    // Lost again while it plays another file: the Casting sheet's
    // Disconnect stops it, and its file goes at once.
    const int again = ::open(folder.file("clip.mp4").c_str(), O_RDONLY | O_CLOEXEC);
    const auto second = root->webServer().serveHandedFile(again, "clip.mp4");
    ASSERT_TRUE(second);
    session.localMediaChosen(false);
    ASSERT_TRUE(session.handOver(root->webServer().urlFor(kWifi, *second).value_or(""), "{}",
                                 orbelle::app::HandOverOptions::localMedia(),
                                 orbelle::app::ServingLease([&web = root->webServer(), path = *second] {
                                     web.stopServingHandedFile(path);
                                 })));
    handedOver(*tv);
    tv->push(tideplay::MediaPlayerStatus(tideplay::PLAYING, tideplay::GOOD), 1000);
    queue.runPending();
    std::thread([&] { session.discoveryListener()->deviceLost(tv); }).join();
    queue.runPending();
    ASSERT_TRUE(session.isLostTvTakenAsPlaying());
    tv->clearCalls();
    root->castWiring().castPicker()->chooseDevice();
    alerts.answerTop(0);
    settle(*tv);
    EXPECT_EQ(tv->calls(), (std::vector<std::string>{"removeStatusListener", "stop"}));
    orbelle::app::HttpRequest request;
    request.url = root->webServer().urlFor("127.0.0.1", *second).value_or("");
    request.totalTimeout = 30s;
    EXPECT_EQ(orbelle::app::HttpFetch::perform(request).status, 404);
    EXPECT_FALSE(session.isMediaLoaded());
}

// A lost TV that reads what it was handed through the root's proxy, over
// one long GET, is still sent it: it stays taken as playing, and its relay
// runs on, for as long as bytes reach it; a whole grace without any gives
// it up.
TEST_F(ApplicationGraphTest, ALostTvStillSentItsStreamByTheProxyStaysTakenAsPlaying) {
    wifi = "127.0.0.1";
    launch();
    auto tv = connectedTv({"127.0.0.2"});
    const auto served = serveLongClip("clip.ts");
    ASSERT_TRUE(served);
    const std::string origin = "http://127.0.0.1:" + std::to_string(root->webServer().port()) + *served;
    const std::string address = root->proxy().handOut(origin, {"http://127.0.0.1/", "Agent/1"});
    orbelle::app::CastSession& session = root->castSession();
    session.localMediaChosen(false);
    ASSERT_TRUE(session.handOver(address, "{\"title\":\"Files\"}", orbelle::app::HandOverOptions::localMedia(),
                                 orbelle::app::ServingLease([&web = root->webServer(), path = *served] {
                                     web.stopServingHandedFile(path);
                                 })));
    ASSERT_EQ(handedOver(*tv), address);
    tv->push(tideplay::MediaPlayerStatus(tideplay::PLAYING, tideplay::GOOD), 1000);
    queue.runPending();
    ASSERT_TRUE(session.isMediaLoaded());

    // The TV's one request, from its own address.
    const int player = tvGetsFromTheProxy(address);
    ASSERT_GE(player, 0);

    std::thread([&] { session.discoveryListener()->deviceLost(tv); }).join();
    queue.runPending();
    ASSERT_TRUE(session.isLostTvTakenAsPlaying());
    // A stretch every 25 s, two whole graces without a new request.
    for (int i = 0; i < 6; ++i) {
        readAStretch(player, [this] { return root->proxy().sentToTvCastTo(); });
        queue.advance(25s);
        EXPECT_TRUE(session.isLostTvTakenAsPlaying()) << i;
    }
    EXPECT_TRUE(session.isMediaLoaded());
    // Gone at once: nothing more reaches the TV.
    tvGoneFromTheProxy(player);

    // Nothing sent for a whole grace: given up.
    queue.advance(125s);
    EXPECT_FALSE(session.isLostTvTakenAsPlaying());
    EXPECT_FALSE(session.isMediaLoaded());
}

// The window closed while a picked video is on its way to the TV: the
// program stays for it, and the TV gets it. Once the hand-over ends (the
// TV failed every rung), the background rule decides by what the TV then
// has, and the failure waits for the window.
TEST_F(ApplicationGraphTest, AWindowClosedDuringAHandOverKeepsTheProgramUntilItEnds) {
    attachBrowserAtLaunch();
    launch();
    auto tv = connectedTv();
    pageNamesVideo("http://10.77.0.1:8080/shows/ep.html", "a.mp4");
    const std::string video = "http://10.77.0.1:8080/shows/a.mp4";
    auto serving = [&] { return root->webServer().running() && root->proxy().running(); };

    root->browserWiring().pickFoundVideo();
    settle(*tv);
    // Stopped for the video to come: nothing is loaded on the TV.
    tv->push(tideplay::MediaPlayerStatus(tideplay::DONE, tideplay::GOOD), 0);
    queue.runPending();
    ASSERT_FALSE(root->castSession().isMediaLoaded());
    EXPECT_TRUE(root->lifecycle().didEnterBackground());
    queue.advance(1s);
    EXPECT_EQ(handedOver(*tv), video);
    EXPECT_TRUE(serving());

    // The TV fails each rung it is given, until none is left.
    for (int rung = 0; rung < 8 && !alerts.count(); ++rung) {
        tv->push(tideplay::MediaPlayerStatus(tideplay::PREPARING_MEDIA, tideplay::GOOD), 0);
        tv->push(tideplay::MediaPlayerStatus(tideplay::ERROR, tideplay::ERROR_CONTENT), 0);
        queue.runPending();
        settle(*tv);
        queue.advance(1s);
        EXPECT_TRUE(alerts.count() > 0 || serving()) << rung;
        handedOver(*tv);
    }
    ASSERT_EQ(alerts.count(), 1u);
    EXPECT_EQ(alerts.top().title, "Video loading failed");
    queue.advance(10s);
    EXPECT_FALSE(serving());
}

// The window closed as a video of a page on this computer goes to the TV
// through the root's proxy. While the proxy still sends the TV that source
// over one slow GET, the hand-over stays in flight past its bound, and the
// program with it. A bound with nothing sent fails it, as the TV's error
// does once the load question is up: each takes the question away and
// climbs. The last rung's failure is what waits for the window, with no
// question left beside it, and the background ends after it.
TEST_F(ApplicationGraphTest, AHandOverStaysWhileTheProxySendsItsSourceAndItsLaterFailuresAreTold) {
    wifi = "127.0.0.1";
    attachBrowserAtLaunch();
    launch();
    auto tv = connectedTv({"127.0.0.2"});
    // Asked at a bound's end, the TV has nothing loaded: it dropped it.
    tv->setStatus(tideplay::MediaPlayerStatus(tideplay::NO_MEDIA, tideplay::GOOD));
    const auto served = serveLongClip("clip.mp4");
    ASSERT_TRUE(served);
    pageNamesVideo("http://127.0.0.1:" + std::to_string(root->webServer().port()) + "/shows/ep.html", *served);
    orbelle::app::CastSession& session = root->castSession();
    auto serving = [&] { return root->webServer().running() && root->proxy().running(); };
    auto questionUp = [&] { return alerts.count() == 1 && alerts.top().tag == CastMessages::kLoadQuestion; };
    auto preparing = [&] {
        tv->push(tideplay::MediaPlayerStatus(tideplay::PREPARING_MEDIA, tideplay::GOOD), 0);
        queue.runPending();
    };
    auto sourcesSet = [&] {
        const auto calls = tv->calls();
        return std::count_if(calls.begin(), calls.end(),
                             [](const std::string& call) { return call.starts_with("setMediaSource "); });
    };

    root->browserWiring().pickFoundVideo();
    settle(*tv);
    tv->push(tideplay::MediaPlayerStatus(tideplay::DONE, tideplay::GOOD), 0);
    queue.runPending();
    ASSERT_TRUE(root->lifecycle().didEnterBackground());
    const std::string address = handedOver(*tv);
    ASSERT_NE(address.find("/dlnaproxy/127.0.0.1:"), std::string::npos) << address;
    preparing();

    // A stretch every 25 s, past the first bound.
    const int player = tvGetsFromTheProxy(address);
    ASSERT_GE(player, 0);
    for (int i = 0; i < 4; ++i) {
        readAStretch(player, [this] { return root->proxy().sentToTvCastTo(); });
        queue.advance(25s);
        EXPECT_TRUE(session.handOverInFlight()) << i;
        EXPECT_TRUE(serving()) << i;
    }
    EXPECT_TRUE(questionUp());
    tvGoneFromTheProxy(player);
    // The bound that saw the last stretches, then a whole one with none:
    // the next rung, the question gone.
    queue.advance(79s);
    settle(*tv);
    EXPECT_TRUE(serving());
    EXPECT_TRUE(questionUp());
    EXPECT_EQ(sourcesSet(), 1);
    queue.advance(1s);
    handedOver(*tv);
    EXPECT_EQ(sourcesSet(), 2);
    EXPECT_EQ(alerts.count(), 0u);
    EXPECT_TRUE(serving());

    // On the last rung, the TV's error after the question.
    preparing();
    queue.advance(10s);
    ASSERT_TRUE(questionUp());
    tv->push(tideplay::MediaPlayerStatus(tideplay::ERROR, tideplay::ERROR_CHANNEL), 0);
    queue.runPending();
    settle(*tv);
    ASSERT_EQ(alerts.count(), 1u);
    EXPECT_EQ(alerts.top().title, "Video loading failed");
    EXPECT_TRUE(alerts.top().failure);
    EXPECT_FALSE(session.handOverInFlight());
    queue.advance(10s);
    EXPECT_FALSE(serving());
}

// The one shutdown path stops the servers the launch started and the cast
// went through; the root then goes with its workers and the TV's open
// answers.
TEST_F(ApplicationGraphTest, TheShutdownStopsWhatTheLaunchStarted) {
    orbelletest::LogCapture log;
    launch();
    auto tv = connectedTv();
    page.found = {{FoundVideo::Kind::Address, "http://10.77.0.1/a.mp4", page.field, "", "row"}};
    root->castWiring().videoHandoff()->pick(page.found[0]);
    EXPECT_EQ(handedOver(*tv), "http://10.77.0.1/a.mp4");
    ASSERT_TRUE(root->proxy().running());
    ASSERT_TRUE(root->webServer().running());

    delegate().shutdown();
    EXPECT_FALSE(root->proxy().running());
    EXPECT_FALSE(root->webServer().running());
    EXPECT_EQ(log.countEndingWith("proxy stopped"), 1u);
    EXPECT_EQ(log.countEndingWith("webserver stopped"), 1u);
    EXPECT_TRUE(root->castSession().state().isConnected);
}

// Playlists pages built are the user's and last no longer than a run: what
// an earlier run left goes at launch, and what this run wrote goes at quit.
TEST_F(ApplicationGraphTest, PlaylistsPagesBuiltAreRemovedAtLaunchAndAtQuit) {
    const std::string documents = root->paths().documents();
    const auto leave = [&] {
        for (const char* name : {"blob.m3u8", "data.m3u8"})
            std::ofstream(documents + "/" + name) << "#EXTM3U\n#EXTINF:4.0,\nhttp://cdn.example.org/signed?token=1\n";
    };
    const auto left = [&] {
        return std::filesystem::exists(documents + "/blob.m3u8") || std::filesystem::exists(documents + "/data.m3u8");
    };
    leave();
    launch();
    EXPECT_FALSE(left());
    leave();
    delegate().shutdown();
    EXPECT_FALSE(left());
}

// The page under the menu and the browser's popover are alive at once, each
// with a controller of its own over the file the launch began: the bookmark
// the popover saves is in the documents folder's file, and the other screen
// shows it when it appears again. A screen that goes takes its controller
// with it.
TEST_F(ApplicationGraphTest, ABookmarkAddedOnOneScreenIsStoredAndSeenByAnother) {
    using orbelle::ui::BookmarkRow;
    using orbelle::ui::BookmarksController;
    using orbelle::ui::BookmarksMode;
    launch();
    showBrowser();
    browser.address = "https://one.example/watch";
    browser.title = "One";
    graphtest::BookmarksViewRecord underMenu;
    graphtest::BookmarksViewRecord popover;
    BookmarksController& menuScreen =
        root->menuWiring().attachBookmarks({BookmarksMode::UnderMenu, underMenu, alerts, overlay, &shell.navigator});
    BookmarksController& popoverScreen =
        root->menuWiring().attachBookmarks({BookmarksMode::Popover, popover, alerts, overlay});
    ASSERT_NE(&menuScreen, &popoverScreen);
    EXPECT_EQ(root->menuWiring().bookmarks(underMenu), &menuScreen);
    EXPECT_EQ(root->menuWiring().bookmarks(popover), &popoverScreen);
    menuScreen.viewWillAppear();
    popoverScreen.viewWillAppear();
    const std::vector<BookmarkRow> first = underMenu.rows;
    EXPECT_EQ(popover.rows, first);

    popoverScreen.add();
    ASSERT_EQ(alerts.top().tag, BookmarksController::kAddAlertTag);
    EXPECT_EQ(alerts.top().message, "https://one.example/watch");
    ASSERT_TRUE(alerts.answer(1, " First one "));
    std::vector<BookmarkRow> saved = first;
    saved.push_back({"First one", "https://one.example/watch"});
    EXPECT_EQ(popover.rows, saved);
    const auto stored = orbelle::bookmarks::BookmarkStore(root->paths().documents()).load().bookmarks;
    ASSERT_EQ(stored.size(), saved.size());
    EXPECT_EQ(stored.back().title, "First one");
    EXPECT_EQ(underMenu.rows, first);
    menuScreen.viewWillAppear();
    EXPECT_EQ(underMenu.rows, saved);

    // A bookmark opened from the popover goes to the browser the delegate
    // knows, and the popover closes.
    popoverScreen.select(saved.size() - 1);
    EXPECT_EQ(browser.opened, std::vector<std::string>{"https://one.example/watch"});
    EXPECT_EQ(popover.dismissals, 1);

    std::weak_ptr<BookmarksController> gone = popoverScreen.weak_from_this();
    root->menuWiring().detachBookmarks(popover);
    EXPECT_TRUE(gone.expired());
    EXPECT_EQ(root->menuWiring().bookmarks(popover), nullptr);
    EXPECT_EQ(root->menuWiring().bookmarks(underMenu), &menuScreen);
    root->menuWiring().detachBookmarks(underMenu);
    EXPECT_EQ(root->menuWiring().bookmarks(underMenu), nullptr);
}

// The introduction's last button: the browser the delegate knows goes home,
// then the delegate's local-network probe starts (never a first run, so it
// answers OK when nothing denies it) and the window's owner hears the end.
TEST_F(ApplicationGraphTest, TheIntroductionsEndSendsTheBrowserHomeAndProbesTheLocalNetwork) {
    showBrowser();
    int networkOk = 0;
    auto subscription = root->notifications().subscribe(orbelle::app::notification::kNetworkPolicyOK,
                                                             [&](const std::any&) { ++networkOk; });
    orbelle::app::CheckNetworkPolicy& probe = root->checkNetworkPolicy();
    std::vector<std::string> finished;
    graphtest::IntroViewRecord view;
    orbelle::ui::IntroController& intro = root->menuWiring().attachIntro(
        {view, [&] { finished.push_back(browser.calls().empty() ? "nothing sent" : browser.calls().back()); }});
    EXPECT_EQ(root->menuWiring().intro(), &intro);
    intro.load();
    ASSERT_GE(view.slides, 1u);
    for (std::size_t page = 0; page < view.slides && !view.gone; ++page)
        intro.buttonClicked();
    ASSERT_TRUE(view.gone);
    EXPECT_TRUE(intro.dismissed());
    EXPECT_EQ(browser.calls(), std::vector<std::string>{"go home"});
    EXPECT_EQ(finished, std::vector<std::string>{"go home"});
    EXPECT_TRUE(probe.isChecking());

    queue.advance(orbelle::app::CheckNetworkPolicy::Limits{}.probeTime);
    EXPECT_FALSE(probe.isChecking());
    EXPECT_EQ(networkOk, 1);
    root->menuWiring().detachIntro();
    EXPECT_EQ(root->menuWiring().intro(), nullptr);
}

} // namespace
