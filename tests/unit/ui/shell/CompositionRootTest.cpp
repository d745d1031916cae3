#include "ui/shell/CompositionRoot.h"

#include "app/base/AppSettings.h"
#include "app/bookmarks/SyncFolder.h"
#include "support/FakeAppShell.h"
#include "support/LogCapture.h"
#include "support/ManualMainQueue.h"
#include "support/TempFolder.h"

#include "sdk/cpp/base/MainThreadCheck.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <thread>

namespace {

using orbelle::app::AppDelegate;
using orbelle::app::AppPaths;
using orbelle::ui::CompositionRoot;

class CompositionRootTest : public ::testing::Test {
protected:
    AppPaths paths() const {
        return AppPaths(folder.file("config"), folder.file("data"), folder.file("cache"), folder.file("state"));
    }
    std::unique_ptr<CompositionRoot> makeRoot() {
        CompositionRoot::Options options;
        options.version = "2.5";
        return std::make_unique<CompositionRoot>(CompositionRoot::Edges{queue}, paths(), options);
    }

    orbelletest::TempFolder folder{"orbelle-root"};
    orbelletest::ManualMainQueue queue;
};

// The root builds the real application below the views without a display:
// the launch starts its own stream proxy and web server (no stand-ins), runs
// the ad-block step it set up and leaves through the one shutdown path.
TEST_F(CompositionRootTest, LaunchStartsTheRootsServersAndItsAdblockStep) {
    orbelletest::LogCapture log;
    auto root = makeRoot();
    AppDelegate& delegate = root->delegate();

    orbelletest::FakeAppShell shell;
    ASSERT_TRUE(delegate.launch(shell));
    EXPECT_EQ(shell.calls, (std::vector<std::string>{"createWindow", "setupTheme", "openMainWindow"}));
    EXPECT_EQ(root->screens().navigator, &shell.navigator);

    EXPECT_TRUE(root->proxy().running());
    EXPECT_TRUE(root->webServer().running());
    EXPECT_NE(root->proxy().port(), 0);
    EXPECT_NE(root->webServer().port(), 0);
    EXPECT_NE(root->proxy().port(), root->webServer().port());
    const auto texts = log.texts("app");
    EXPECT_EQ(std::count(texts.begin(), texts.end(), "adblocker not built load"), 0);

    delegate.shutdown();
    EXPECT_FALSE(root->proxy().running());
    EXPECT_FALSE(root->webServer().running());
    EXPECT_EQ(log.countEndingWith("proxy stopped"), 1u);
    EXPECT_EQ(log.countEndingWith("webserver stopped"), 1u);
}

// The bookmarks' backup place is the "syncFolder" setting of the root's own
// settings, read when asked.
TEST_F(CompositionRootTest, SyncFolderFollowsTheSetting) {
    auto root = makeRoot();
    EXPECT_FALSE(root->syncFolder().available());
    root->settings().setText(orbelle::app::SyncFolder::kSettingKey, folder.file("backup"));
    EXPECT_TRUE(root->syncFolder().available());
}

bool holdsOnAnotherThread() {
    bool holds = true;
    std::thread([&] { holds = tidelink::base::MainThreadCheck::holds(); }).join();
    return holds;
}

// While the root lives, its queue's thread is the main thread of the debug
// checks: the test's thread, or a thread while it runs the queue's jobs.
TEST_F(CompositionRootTest, DebugChecksTakeTheRootsQueueForTheMainThread) {
    using tidelink::base::MainThreadCheck;
    {
        auto root = makeRoot();
        EXPECT_TRUE(MainThreadCheck::holds());
        EXPECT_FALSE(holdsOnAnotherThread());
        bool inJob = false;
        queue.post([&] { inJob = MainThreadCheck::holds(); });
        std::thread([&] { queue.runPending(); }).join();
        EXPECT_TRUE(inJob);
    }
    EXPECT_TRUE(holdsOnAnotherThread());
}

// A "Main thread only" entry point called from another thread stops a
// debug build.
TEST_F(CompositionRootTest, MainThreadOnlyEntryPointsAssertInDebugBuilds) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    auto root = makeRoot();
    EXPECT_DEBUG_DEATH(std::thread([&] { root->userAgent(); }).join(), "main thread only");
}

} // namespace
