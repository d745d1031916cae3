/*
 * Runs the application delegate end to end over real services and a fake window. DelegateGraph
 * builds paths, settings, the URL opener, crash reports, the lifecycle, both servers, the proxy
 * and the ad blocker, then hands them all to AppDelegate. FakeShell records the window calls the
 * delegate makes and hands back a FakeNavigator whose calls() the tests read. Each test gets a
 * fresh temporary folder and a ManualMainQueue, so time moves only when a test advances it. File
 * looks wait in DelegateGraph::looks until a test runs them on their own threads, and their
 * results arrive only when the main queue runs.
 */
#include "app/base/Analytics.h"
#include "app/shell/AppDelegate.h"
#include "app/base/AppPaths.h"
#include "app/base/AppSettings.h"
#include "app/base/IdleInhibitor.h"
#include "app/base/Navigator.h"
#include "app/base/SilentPlayer.h"
#include "app/cast/KnownTvAddresses.h"
#include "app/shell/MachineLanAddress.h"
#include "app/network/LanAddress.h"
#include "app/base/NotificationCenter.h"
#include "app/base/ScreenSlots.h"
#include "app/cast/PlayerClient.h"
#include "app/shell/CrashReports.h"
#include "app/shell/Lifecycle.h"
#include "app/shell/UrlOpener.h"
#include "app/shell/UserAgent.h"
#include "AdBlocker/AdBlocker.h"
#include "streaming/LocalWebServer.h"
#include "streaming/StreamProxy.h"
#include "support/LogCapture.h"
#include "support/ManualMainQueue.h"
#include "support/TempFolder.h"

#include "support/FakeNavigator.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <list>
#include <sstream>
#include <thread>
#include <sys/stat.h>
#include <unistd.h>

using namespace std::chrono_literals;
using namespace orbelle::app;

namespace {

// A file that does not exist gives an empty string, because nothing can be read from the stream;
// the mailto test relies on this to see that no group file was written.
std::string readFile(const std::string& path) {
    std::ifstream input(path, std::ios::binary);
    std::ostringstream text;
    text << input.rdbuf();
    return text.str();
}

// Keeps only the last call, so the launch test can see autolock false turn inhibition on and
// shutdown turn it off.
struct FakeInhibitor final : IdleInhibitor {
    void inhibit() override { inhibited = true; }
    void uninhibit() override { inhibited = false; }
    bool inhibited = false;
};

// openMainWindow always returns the same navigator; the launch test checks that the delegate
// stores it in screens.navigator.
struct FakeShell final : AppDelegate::Shell {
    void createWindow() override { calls.push_back("createWindow"); }
    void setupTheme() override { calls.push_back("setupTheme"); }
    Navigator& openMainWindow() override {
        calls.push_back("openMainWindow");
        return navigator;
    }
    IdleInhibitor& idleInhibitor() override { return inhibitor; }
    std::vector<std::string> calls;
    orbelletest::FakeNavigator navigator;
    FakeInhibitor inhibitor;
};

// What the background policy acts on: nothing here.
struct NoHost final : Lifecycle::Host {
    BrowserScreen* browserScreen() override { return nullptr; }
    void closePlayerSearch() override {}
    void startServers() override {}
    void stopServers() override {}
    void playSilentPlayer() override {}
    void pauseSilentPlayer() override {}
};

// A delegate over services of its own, made as the composition root makes
// them, with real servers.
struct DelegateGraph {
    // Members are built in declaration order, not in the order written here. Settings are built
    // from created(paths), so the folders exist before the settings file is read. The opener's
    // lambdas capture this and read screens.navigator only when called, so they see the navigator
    // that launch sets later.
    DelegateGraph(tidelink::base::MainQueue& queue, const AppPaths& folders)
        : paths(folders), settings(created(paths)),
          opener(queue, settings, [this] { return screens.navigator; }, {},
                 [this](std::function<void()> look) { looks.push_back(std::move(look)); }),
          crashes(paths.crashDump(), paths.crashReport(), std::filesystem::read_symlink("/proc/self/exe").string(),
                  "2.5"),
          lifecycle(queue, notifications, host), web(orbelle::streaming::ServedFolders{paths.tmp()}),
          delegate(AppDelegate::Services{paths, settings, players, analytics, silentPlayer, opener, crashes, lifecycle,
                                         screens, proxy, web, adBlocker, {}, [this] { adBlockLoads++; }}) {}

    // Returns the same reference after creating the folders, so folder creation can run inside the
    // initializer list, ahead of settings.
    static const AppPaths& created(const AppPaths& folders) {
        folders.create();
        return folders;
    }

    bool launch(AppDelegate::Shell& shell) { return delegate.launch(shell); }
    bool openUri(const std::string& uri) { return delegate.openUri(uri); }
    bool openFile(const std::string& path) { return delegate.openFile(path); }
    void shutdown() { delegate.shutdown(); }
    // The looks at opened files asked for so far, each on a thread of its
    // own as the program runs them.
    void answerLooks() {
        // std::exchange empties looks before the walk starts, so a look that asks for another does
        // not change the vector being walked. Each thread is joined before the next one starts, so
        // the looks run in the order they were asked for.
        for (auto& look : std::exchange(looks, {}))
            std::thread(look).join();
    }

    AppPaths paths;
    NotificationCenter notifications;
    AppSettings settings;
    PlayerClient players;
    Analytics analytics;
    SilentPlayer silentPlayer;
    ScreenSlots screens;
    std::vector<std::function<void()>> looks;
    UrlOpener opener;
    CrashReports crashes;
    NoHost host;
    Lifecycle lifecycle;
    LanAddress source;
    orbelle::streaming::LocalWebServer web;
    orbelle::app::KnownTvAddresses tvs;
    // Declared after source, web and tvs, because it is built from them.
    MachineLanAddress lanAddress{source, web, tvs};
    orbelle::streaming::StreamProxy proxy{lanAddress};
    orbelle::adblock::AdBlocker adBlocker;
    int adBlockLoads = 0;
    // Declared last, so every service it is handed is built before it and destroyed after it.
    AppDelegate delegate;
};

class AppDelegateTest : public ::testing::Test {
protected:
    // Each call gives the same four subfolders, so a second delegate in the same test reads the
    // first one's settings file.
    AppPaths paths() const {
        return AppPaths(folder.file("config"), folder.file("data"), folder.file("cache"), folder.file("state"));
    }
    // Each call builds a fresh graph over the same folder and queue.
    std::unique_ptr<DelegateGraph> makeDelegate() { return std::make_unique<DelegateGraph>(queue, paths()); }

    orbelletest::TempFolder folder{"orbelle-app"};
    orbelletest::ManualMainQueue queue;
};

std::size_t countStartingWith(const std::vector<std::string>& texts, const std::string& start) {
    return static_cast<std::size_t>(
        std::count_if(texts.begin(), texts.end(), [&](const std::string& text) { return text.starts_with(start); }));
}

TEST_F(AppDelegateTest, LaunchRunsTheThirteenStepsInOrderAndSetsTheFirstRunValues) {
    orbelletest::LogCapture log;
    auto delegate = makeDelegate();
    FakeShell shell;
    std::vector<std::string> activations;
    auto subscription = delegate->notifications.subscribe(
        notification::kDidBecomeActive, [&](const std::any&) { activations.push_back("active"); });
    ASSERT_TRUE(delegate->launch(shell));

    std::vector<std::string> steps;
    // rfind with position 0 works as a prefix test. Cutting at the last space drops the word that
    // follows the step name, so only the number and the name are compared.
    for (const auto& text : log.texts("app"))
        if (text.rfind("launch step ", 0) == 0)
            steps.push_back(text.substr(0, text.rfind(' ')));
    EXPECT_EQ(steps, (std::vector<std::string>{
                         "launch step 1 createWindow", "launch step 2 setBrowserDefaults", "launch step 3 setUserDefaults",
                         "launch step 4 setAutolock", "launch step 5 loadProxy", "launch step 6 loadWebserver",
                         "launch step 7 loadAdblocker", "launch step 8 setupTheme", "launch step 9 setupAnalytics",
                         "launch step 10 setupAudioBackgrounding", "launch step 11 loadCrashReporter",
                         "launch step 12 removeTemporaryFolder", "launch step 13 openMainStoryboard"}));
    EXPECT_EQ(shell.calls, (std::vector<std::string>{"createWindow", "setupTheme", "openMainWindow"}));
    EXPECT_EQ(countStartingWith(log.texts("app"), "proxy started on port "), 1u);
    EXPECT_EQ(countStartingWith(log.texts("app"), "webserver started on port "), 1u);
    EXPECT_TRUE(shell.inhibitor.inhibited); // "autolock" false
    EXPECT_EQ(delegate->screens.navigator, &shell.navigator);
    // Launch posts did-become-active exactly once.
    EXPECT_EQ(activations, (std::vector<std::string>{"active"}));
    EXPECT_EQ(delegate->adBlockLoads, 1);

    AppSettings& settings = delegate->settings;
    EXPECT_TRUE(settings.boolValue(setting::kPlaybar));
    EXPECT_TRUE(settings.boolValue(setting::kGai));
    EXPECT_EQ(settings.integer(setting::kInterval), 10);
    EXPECT_FALSE(settings.text(setting::kAdblockerUpdate).empty());
    EXPECT_TRUE(delegate->analytics.collectionEnabled());
    EXPECT_TRUE(delegate->silentPlayer.prepared());
    // Registered, never written.
    EXPECT_EQ(settings.text(setting::kUserAgent), UserAgent::current());
    // The key's name never appears in the file, so the user agent exists only as a registered
    // default.
    EXPECT_EQ(readFile(paths().settingsFile()).find("UserAgent"), std::string::npos);

    delegate->shutdown();
    EXPECT_FALSE(shell.inhibitor.inhibited);
}

TEST_F(AppDelegateTest, LaterLaunchesLeaveTheSettingsFileUntouched) {
    {
        auto first = makeDelegate();
        FakeShell shell;
        first->launch(shell);
    }
    const std::string before = readFile(paths().settingsFile());
    // The inode check catches a save that replaces the file by renaming a new one over it, which
    // would leave the content equal.
    struct stat beforeInfo {};
    ASSERT_EQ(::stat(paths().settingsFile().c_str(), &beforeInfo), 0);
    for (int run = 0; run < 2; ++run) {
        auto again = makeDelegate();
        FakeShell shell;
        again->launch(shell);
    }
    struct stat afterInfo {};
    ASSERT_EQ(::stat(paths().settingsFile().c_str(), &afterInfo), 0);
    EXPECT_EQ(readFile(paths().settingsFile()), before);
    EXPECT_EQ(afterInfo.st_ino, beforeInfo.st_ino); // never saved again
}

TEST_F(AppDelegateTest, TheTemporaryFolderIsEmptiedWithoutFollowingLinks) {
    const std::string tmp = paths().tmp();
    std::filesystem::create_directories(tmp + "/nested/deeper");
    std::ofstream(tmp + "/nested/deeper/file") << "x";
    const std::string outside = folder.file("keep-me");
    std::filesystem::create_directories(outside);
    std::ofstream(outside + "/precious") << "y";
    // The link leads out of tmp; if the emptying followed it, the precious file would be deleted.
    std::filesystem::create_directory_symlink(outside, tmp + "/link");

    auto delegate = makeDelegate();
    FakeShell shell;
    delegate->launch(shell);

    EXPECT_TRUE(std::filesystem::is_directory(tmp));
    EXPECT_TRUE(std::filesystem::is_empty(tmp));
    EXPECT_EQ(readFile(outside + "/precious"), "y");
    struct stat info {};
    ASSERT_EQ(::stat(tmp.c_str(), &info), 0);
    // The folder is kept, or made again, with owner-only permissions.
    EXPECT_EQ(info.st_mode & 0777, 0700u);
}

TEST_F(AppDelegateTest, OpenedUrlsAreStoredAndBringTheBrowserForwardOneSecondLater) {
    auto delegate = makeDelegate();
    FakeShell shell;
    delegate->launch(shell);
    shell.navigator.topPage = Page::Settings;

    // The scheme is refused at once: false is returned, nothing is written to the group file, and
    // the window is told why.
    EXPECT_FALSE(delegate->openUri("mailto:someone@example.com"));
    EXPECT_EQ(readFile(paths().groupFile()), "");
    // Said in the window at once, by its scheme.
    EXPECT_EQ(shell.navigator.calls(),
              (std::vector<std::string>{"tell Cannot open: \"mailto:\" addresses cannot be opened. Orbelle opens web "
                                        "addresses (http and https) and files."}));
    shell.navigator.clearCalls();
    // The https form of our scheme is stored as the external URL right away, but the browser is
    // brought forward only after one second.
    EXPECT_TRUE(delegate->openUri("orbelles://example.com/watch?v=Ab"));
    EXPECT_EQ(delegate->settings.externUrl(), "https://example.com/watch?v=Ab");
    queue.advance(999ms);
    EXPECT_TRUE(shell.navigator.calls().empty());
    queue.advance(1ms);
    EXPECT_EQ(shell.navigator.calls(), (std::vector<std::string>{"show browser", "close menu animated"}));

    shell.navigator.clearCalls();
    // An opaque URI of our scheme is accepted and stores nothing.
    EXPECT_TRUE(delegate->openUri("orbelle:x"));
    queue.advance(1s);
    EXPECT_EQ(delegate->settings.externUrl(), "https://example.com/watch?v=Ab"); // nothing stored
    EXPECT_EQ(shell.navigator.calls(), (std::vector<std::string>{"close menu animated"})); // already on top
}

TEST_F(AppDelegateTest, OpenedFilesAreTakenWhereTheyLieAndNothingIsCopied) {
    // What an earlier version left in the documents folder goes at launch.
    std::filesystem::create_directories(paths().inbox());
    std::ofstream(paths().inbox() + "/taxes.pdf") << "secret";
    auto delegate = makeDelegate();
    FakeShell shell;
    delegate->launch(shell);
    // Whatever is in the inbox is removed at launch.
    EXPECT_FALSE(std::filesystem::exists(paths().inbox()));
    const std::string source = folder.file("my clip.mp4");
    std::ofstream(source) << "video";
    // 2 GiB with no data: a copy would take that much disk.
    const std::string sparse = folder.file("big.mp4");
    std::ofstream(sparse).close();
    // off_t{2} << 30 is 2 GiB of length with no blocks allocated.
    ASSERT_EQ(::truncate(sparse.c_str(), off_t{2} << 30), 0);
    // Sums st_blocks of regular files under the test folder, using lstat so links are not
    // followed. A copy of the sparse file would add about 4194304 blocks of 512 bytes.
    const auto usedBlocks = [&] {
        std::uintmax_t blocks = 0;
        for (const auto& entry : std::filesystem::recursive_directory_iterator(folder.path())) {
            struct stat info {};
            if (::lstat(entry.path().c_str(), &info) == 0 && S_ISREG(info.st_mode))
                blocks += static_cast<std::uintmax_t>(info.st_blocks);
        }
        return blocks;
    };
    const std::uintmax_t blocksBefore = usedBlocks();

    // A folder and a missing path are both accepted at first and refused only after their looks,
    // in the order they were asked.
    EXPECT_TRUE(delegate->openFile(folder.path()));
    EXPECT_TRUE(delegate->openFile(folder.file("missing.mp4")));
    delegate->answerLooks();
    queue.runPending();
    EXPECT_EQ(shell.navigator.calls(),
              (std::vector<std::string>{"tell Cannot open: \"" + folder.path().substr(folder.path().rfind('/') + 1) +
                                            "\" is not a file Orbelle can open.",
                                        "tell Cannot open: \"missing.mp4\" is not a file Orbelle can open."}));
    shell.navigator.clearCalls();
    ASSERT_TRUE(delegate->openFile(source));
    delegate->answerLooks();
    queue.runPending();
    // The space in the name is stored percent-encoded as %20.
    EXPECT_EQ(delegate->settings.text(setting::kFileUrl), "file://" + folder.path() + "/my%20clip.mp4");
    // A file URI passed to openUri takes the same path as openFile.
    ASSERT_TRUE(delegate->openUri("file://" + sparse));
    delegate->answerLooks();
    queue.runPending();
    EXPECT_EQ(delegate->settings.text(setting::kFileUrl), "file://" + sparse);
    queue.advance(1s);
    EXPECT_EQ(shell.navigator.calls(), (std::vector<std::string>{"show local-media", "close menu animated",
                                                                 "show local-media", "close menu animated"}));
    // Nothing was linked or copied, on any worker.
    queue.advance(1s);
    EXPECT_FALSE(std::filesystem::exists(paths().inbox()));
    // The 64-block margin allows for small writes such as the settings file, but nothing near the
    // size of a copy.
    EXPECT_LT(usedBlocks(), blocksBefore + 64);
}

// A file handed over may lie on a share that stopped answering: nothing of
// it is looked at on the main thread. Until its look answers nothing is
// stored, said or shown; then what is no file is refused, and of the files
// the one handed over last stays, whichever look answered first.
TEST_F(AppDelegateTest, AnOpenedFileIsLookedAtOffTheMainThreadAndTheLatestStays) {
    auto delegate = makeDelegate();
    FakeShell shell;
    delegate->launch(shell);
    queue.advance(2s);
    shell.navigator.clearCalls();
    const std::string first = folder.file("first.mp4");
    const std::string second = folder.file("second.mp4");
    std::ofstream(first) << "one";
    std::ofstream(second) << "two";
    // Missing: a look on the main thread would refuse it at once.
    EXPECT_TRUE(delegate->openFile(folder.file("missing.mp4")));
    EXPECT_TRUE(delegate->openFile(first));
    EXPECT_TRUE(delegate->openFile(second));
    queue.advance(2s);
    EXPECT_TRUE(shell.navigator.calls().empty());
    EXPECT_EQ(delegate->settings.text(setting::kFileUrl), "");
    // Three looks are waiting and none has run.
    ASSERT_EQ(delegate->looks.size(), 3u);

    auto looks = std::exchange(delegate->looks, {});
    // The looks answer in reverse order: second file, then first file, then the missing one. The
    // main queue runs after each answer.
    for (const std::size_t answered : {2u, 1u, 0u}) {
        std::thread(looks[answered]).join();
        queue.runPending();
    }
    EXPECT_EQ(delegate->settings.text(setting::kFileUrl), "file://" + second);
    queue.advance(1s);
    // Only one show follows, even though two files passed their looks, and the stored URL is the
    // file handed over last.
    EXPECT_EQ(shell.navigator.calls(),
              (std::vector<std::string>{"tell Cannot open: \"missing.mp4\" is not a file Orbelle can open.",
                                        "show local-media", "close menu animated"}));
}

} // namespace

// The launch starts the stream proxy and the web server it was given; the
// proxy asks the machine for its address; a stop frees both ports.
TEST_F(AppDelegateTest, LaunchRunsTheStreamProxyAndTheWebServer) {
    auto delegate = makeDelegate();
    FakeShell shell;
    ASSERT_TRUE(delegate->launch(shell));

    EXPECT_TRUE(delegate->proxy.running());
    EXPECT_TRUE(delegate->web.running());
    EXPECT_NE(delegate->proxy.port(), 0);
    EXPECT_NE(delegate->web.port(), 0);
    // The two servers listen on separate ports.
    EXPECT_NE(delegate->proxy.port(), delegate->web.port());

    // The LAN address is asked for through the proxy's MachineLanAddress, which is built over the
    // same web server.
    EXPECT_FALSE(delegate->lanAddress.lanAddress().empty());

    delegate->delegate.stopServers();
    EXPECT_FALSE(delegate->proxy.running());
    EXPECT_FALSE(delegate->web.running());
    EXPECT_EQ(delegate->proxy.port(), 0);
    // Stopping resets each port to 0.
    EXPECT_EQ(delegate->web.port(), 0);
}
