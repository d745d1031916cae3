/*
 * These tests run a real Lifecycle through LifecycleAdapter, with a real main window and
 * application, by closing the window, calling activated and prepareForSleep, and advancing a
 * manual queue. They then check the host's recorded calls, whether the toplevel exists, and how
 * often the quit callback ran. Work posted to queue_ runs only when a test calls runPending or
 * advance, so each step is followed by one of them.
 */
#include "GtkTestEnvironment.h"
#include "app/shell/Lifecycle.h"
#include "app/base/NotificationCenter.h"
#include "support/FakeBrowserScreen.h"
#include "support/ManualMainQueue.h"
#include "ui/gtk/LifecycleAdapter.h"
#include "ui/gtk/MainWindow.h"

#include <gtest/gtest.h>
#include <gtkmm/applicationwindow.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

using namespace std::chrono_literals;
using orbelle::app::Lifecycle;
using orbelle::ui::gtk::LifecycleAdapter;

class RecordingHost : public Lifecycle::Host {
public:
    // This stays null until a test sets it, and browserScreen returns it as is, so leaving it null
    // models closing with no browser screen.
    orbelletest::FakeBrowserScreen* browser = nullptr;
    std::vector<std::string> calls;
    orbelle::app::BrowserScreen* browserScreen() override { return browser; }
    void closePlayerSearch() override { calls.push_back("search closed"); }
    void startServers() override { calls.push_back("servers start"); }
    void stopServers() override { calls.push_back("servers stop"); }
    void playSilentPlayer() override { calls.push_back("silent play"); }
    void pauseSilentPlayer() override { calls.push_back("silent pause"); }
};

// The real Lifecycle on a manual queue, a real main window and application;
// the adapter's quit path only counts.
class LifecycleAdapterTest : public testing::Test, private orbelletest::GtkInitialised {
protected:
    LifecycleAdapterTest() {
        // No logind here: the sleep notices come from the test.
        setenv("DBUS_SYSTEM_BUS_ADDRESS", "unix:path=/nonexistent/orbelle-test-bus", 1);
        // The Lifecycle is built first because the adapter takes a reference to it.
        lifecycle_ = std::make_unique<Lifecycle>(queue_, notifications_, host_);
        // The quit callback only counts in quits_, so the test process keeps running.
        adapter_ = std::make_unique<LifecycleAdapter>(*orbelletest::gtkApplication(), window_, *lifecycle_,
                                                      [this] { ++quits_; });
        window_.present();
        orbelletest::drainMainLoop();
    }

    // The adapter holds a reference to the Lifecycle, so it goes first.
    ~LifecycleAdapterTest() override {
        adapter_.reset();
        lifecycle_.reset();
    }

    // Closing posts work to the manual queue, and runPending carries it out. Draining the GTK loop
    // then lets the destroyed toplevel go before the test looks.
    void closeWindow() {
        window_.window()->close();
        queue_.runPending();
        orbelletest::drainMainLoop();
    }

    // No toplevel of the program is hidden and kept.
    static int hiddenToplevels() {
        int hidden = 0;
        // The list is new but its windows are not referenced, so only the list is freed.
        GList* windows = gtk_window_list_toplevels();
        for (GList* item = windows; item; item = item->next)
            hidden += gtk_widget_get_visible(GTK_WIDGET(item->data)) ? 0 : 1;
        g_list_free(windows);
        return hidden;
    }

    orbelletest::ManualMainQueue queue_;
    orbelle::app::NotificationCenter notifications_;
    RecordingHost host_;
    // The fake browser writes into host_.calls, so one vector records the host's calls and the
    // browser's in the order they happened.
    orbelletest::FakeBrowserScreen browser_{[this](const std::string& call) { host_.calls.push_back(call); }};
    orbelle::ui::gtk::MainWindow window_;
    std::unique_ptr<Lifecycle> lifecycle_;
    std::unique_ptr<LifecycleAdapter> adapter_;
    int quits_ = 0;
};

TEST_F(LifecycleAdapterTest, ClosingWithoutABrowserClosesTheSearchAndQuits) {
    closeWindow();
    EXPECT_EQ(quits_, 1);
    // With no browser screen, closing quits once, after the search is closed and then the servers
    // stop.
    EXPECT_EQ(host_.calls, (std::vector<std::string>{"search closed", "servers stop"}));
}

TEST_F(LifecycleAdapterTest, ClosingWithMediaDestroysTheWindowAndQuitsOnlyWhenTheTaskEnds) {
    host_.browser = &browser_;
    browser_.mediaLoaded = true;
    closeWindow();
    EXPECT_EQ(quits_, 0);
    EXPECT_EQ(window_.window(), nullptr);
    EXPECT_EQ(hiddenToplevels(), 0);
    EXPECT_TRUE(lifecycle_->hasBackgroundTask());
    // While media is loaded the background task has no time limit.
    EXPECT_EQ(adapter_->timeRemaining(), Lifecycle::kUnlimited);

    // No time limit: ticks change nothing while the TV plays.
    queue_.advance(35s);
    EXPECT_EQ(quits_, 0);

    browser_.mediaLoaded = false;  // the TV finished
    // The two advances after playback ends add up to 13 s, which is enough here for the task to
    // end and quit to run once.
    queue_.advance(10s);
    queue_.advance(3s);
    EXPECT_FALSE(lifecycle_->hasBackgroundTask());
    EXPECT_EQ(quits_, 1);
}

TEST_F(LifecycleAdapterTest, ActivationMakesTheClosedWindowAgainAnyNumberOfTimes) {
    host_.browser = &browser_;
    browser_.mediaLoaded = true;
    // Two rounds show that the window can be remade after a second close.
    for (int round = 0; round < 2; ++round) {
        closeWindow();
        ASSERT_EQ(window_.window(), nullptr) << round;
        adapter_->activated();
        queue_.runPending();
        ASSERT_NE(window_.window(), nullptr) << round;
        EXPECT_TRUE(window_.window()->get_visible()) << round;
    }
    EXPECT_FALSE(lifecycle_->inBackground());
    EXPECT_FALSE(lifecycle_->hasBackgroundTask());
    EXPECT_EQ(quits_, 0);
}

TEST_F(LifecycleAdapterTest, SleepIsBackgroundWithNoTimeLeft) {
    host_.browser = &browser_;
    browser_.mediaLoaded = true;
    adapter_->prepareForSleep(true);
    queue_.runPending();
    EXPECT_TRUE(lifecycle_->inBackground());
    // Sleep counts as background with zero time left, yet the window stays shown.
    EXPECT_EQ(adapter_->timeRemaining().count(), 0.0);
    EXPECT_TRUE(window_.window()->get_visible());

    // Waking brings the app back to the foreground, clears the task and restores the unlimited
    // time, without quitting.
    adapter_->prepareForSleep(false);
    queue_.runPending();
    EXPECT_FALSE(lifecycle_->inBackground());
    EXPECT_FALSE(lifecycle_->hasBackgroundTask());
    EXPECT_EQ(adapter_->timeRemaining(), Lifecycle::kUnlimited);
    EXPECT_EQ(quits_, 0);
}

} // namespace
