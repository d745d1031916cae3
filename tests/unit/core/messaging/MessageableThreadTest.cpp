/*
 * Tests how a named message thread queues, runs and drops posted messages, and how posting by name
 * finds a thread through the shared ThreadMessenger registry. Each test builds RecordingThread
 * instances, whose names register them. It posts CountedMessage objects from the fixture, so
 * alive_ counts every message not yet destroyed. It then runs the thread through a ThreadHandle,
 * or calls run directly, and compares the recorded codes and captured log lines. stop queues an
 * Exit message, and posts that arrive after it are destroyed at once. The last test races two
 * posters against threads of one name that keep coming and going.
 */
#include "ThreadTestSupport.h"
#include "support/LogCapture.h"

#include "core/messaging/ThreadMessenger.h"
#include "sdk/cpp/base/Exception.h"
#include "sdk/thrift/core/ThreadHandle.h"

#include <memory>

using tidelink::base::MessageableThread;
using tidelink::base::SystemMessage;
using tidelink::service::ThreadHandle;
using tidelink::service::ThreadMessenger;
using tidelink::service::ThreadHandle;
using tidelink::service::ThreadMessenger;
using threadtest::CountedMessage;
using threadtest::RecordingThread;
using orbelletest::LogCapture;
using threadtest::Watchdog;
using tidelink::base::Exception;

namespace {

class MessageableThreadTest : public ::testing::Test {
protected:
    // A 30-second limit; waitForCount in RecordingThread has no timeout of its own and relies on
    // it to end a hung wait.
    Watchdog watchdog_{std::chrono::seconds(30)};
    LogCapture log_{LogCapture::Levels::Unchanged};
    // Each CountedMessage constructor adds one and each destructor takes one. So 0 at the end
    // means there were as many destructions as constructions.
    std::atomic<int> alive_{0};

    // Returns an owning raw pointer. The post or postTo call that receives it takes it over,
    // either queuing it or destroying it.
    CountedMessage* message(int32_t code) { return new CountedMessage(code, alive_); }
};

} // namespace

TEST_F(MessageableThreadTest, StopRunsWhatWasQueuedThenExitAndDropsLaterPosts) {
    auto thread = std::make_shared<RecordingThread>("msgt-test-stop");
    thread->post(message(1));
    thread->post(message(2));
    // stop works on a thread that was never started: it queues Exit behind messages 1 and 2.
    thread->stop();
    // Once stop has queued Exit, a later post is destroyed at once instead of queued, so alive_
    // stays at 2.
    thread->post(message(3));
    EXPECT_EQ(alive_.load(), 2) << "a post after stop is destroyed, not queued";
    MessageableThread::postTo("msgt-test-stop", message(4));
    EXPECT_EQ(alive_.load(), 2) << "nor is a post by name";
    // A second stop queues a second Exit, which is why two stop log lines are expected below.
    thread->stop();

    ThreadHandle handle(thread);
    handle.start();
    handle.join();
    // dispatch returns false for Exit, so processMessages ends after the first Exit and never
    // reaches the second.
    EXPECT_EQ(thread->codes(), (std::vector<int32_t>{1, 2, SystemMessage::Exit}));
    EXPECT_EQ(alive_.load(), 0);
    EXPECT_EQ(log_.countEndingWith("stop called for MessageableThread"), 2u);
    // All four posts are logged, including the two that were destroyed because they came after
    // stop.
    EXPECT_EQ(log_.countEndingWith("post called for MessageableThread message=Counted"), 4u);
    // The second Exit is still queued and goes with the thread.
    handle = ThreadHandle();
    // The handle and the last shared_ptr are both dropped, so the thread is destroyed here,
    // exactly once.
    thread.reset();
    EXPECT_EQ(log_.countEndingWith("destructor called for thread: msgt-test-stop"), 1u);
}

TEST_F(MessageableThreadTest, PostToReachesARunningThreadByName) {
    auto thread = std::make_shared<RecordingThread>("msgt-test-running");
    ThreadHandle handle(thread);
    handle.start();
    // The thread is already running, so each post by name goes through ThreadMessenger into its
    // queue.
    for (int32_t code = 1; code <= 100; ++code) {
        MessageableThread::postTo("msgt-test-running", message(code));
    }
    // Waits until all 100 have been dispatched, so the Exit queued by stop becomes the 101st code.
    thread->waitForCount(100);
    thread->stop();
    handle.join();
    std::vector<int32_t> codes = thread->codes();
    // 101 is the 100 posted codes plus Exit, and the loop below checks that they came in post
    // order.
    ASSERT_EQ(codes.size(), 101u);
    for (int32_t i = 0; i < 100; ++i) {
        EXPECT_EQ(codes[i], i + 1);
    }
    EXPECT_EQ(log_.countEndingWith("postTo called for thread: msgt-test-running, message=Counted"), 100u);
    EXPECT_EQ(log_.countEndingWith("ThreadMessenger::post thread=msgt-test-running, message=Counted"), 100u);
}

TEST_F(MessageableThreadTest, ALaterThreadTakesOverANameAndKeepsItWhenTheEarlierOneGoes) {
    auto first = std::make_unique<RecordingThread>("msgt-test-dup");
    // A second thread with the same name replaces the first in the messenger registry, which logs
    // one override line.
    auto second = std::make_unique<RecordingThread>("msgt-test-dup");
    EXPECT_EQ(log_.countEndingWith("overriding thread=msgt-test-dup in TMessenger"), 1u);

    // This goes to second, which is now the registered thread for the name.
    MessageableThread::postTo("msgt-test-dup", message(1));
    // Destroying first removes nothing: the registry drops an entry only when it is that very
    // thread.
    first.reset();
    EXPECT_EQ(log_.countEndingWith("not removing thread=msgt-test-dup because it is not the thread in the map"), 1u);
    MessageableThread::postTo("msgt-test-dup", message(2));
    second->stop();
    // run is called on the test's own thread: processMessages dispatches 1, 2, then Exit, and
    // returns.
    second->run();
    EXPECT_EQ(second->codes(), (std::vector<int32_t>{1, 2, SystemMessage::Exit}));

    second.reset();
    // With second destroyed the name has no thread, so message 3 is destroyed at once and alive_
    // drops to 0.
    MessageableThread::postTo("msgt-test-dup", message(3));
    EXPECT_EQ(alive_.load(), 0);
    EXPECT_EQ(log_.countEndingWith("Messageable thread not found: msgt-test-dup"), 1u);
}

TEST_F(MessageableThreadTest, UnknownNamesAndNullArgumentsDestroyOrThrow) {
    MessageableThread::postTo("msgt-test-nobody", message(1));
    EXPECT_EQ(alive_.load(), 0);
    EXPECT_EQ(log_.countEndingWith("Messageable thread not found: msgt-test-nobody"), 1u);

    // A null name is logged as NULL, and the message is still destroyed.
    MessageableThread::postTo(nullptr, message(2));
    EXPECT_EQ(alive_.load(), 0);
    EXPECT_EQ(log_.countEndingWith("Messageable thread not found: NULL"), 1u);

    try {
        // A null message throws instead of being dropped quietly.
        MessageableThread::postTo("msgt-test-nobody", nullptr);
        FAIL() << "null message posted";
    } catch (const Exception& e) {
        EXPECT_STREQ(e.what(), "message is null");
    }
    try {
        ThreadMessenger::getInstance().add(nullptr);
        FAIL() << "null thread added";
    } catch (const Exception& e) {
        EXPECT_STREQ(e.what(), "MessageableThread is null");
    }
    // Unlike add, remove accepts null: it only logs it and does not throw.
    ThreadMessenger::getInstance().remove(nullptr);
    EXPECT_EQ(log_.countEndingWith("ThreadMessenger::remove thread=NULL"), 1u);
}

// Threads come and go under one name while others keep posting to it: no
// message may reach a destroyed thread, and every message is destroyed once.
TEST_F(MessageableThreadTest, PostingByNameWhileThreadsOfThatNameComeAndGo) {
    constexpr int kPostsEach = 5000;
    constexpr int kMinimumRounds = 50;
    // Counts the posters still posting; the churn loop keeps going until both have finished.
    std::atomic<int> postersLeft{2};
    std::vector<std::thread> posters;
    for (int p = 0; p < 2; ++p) {
        posters.emplace_back([&] {
            for (int i = 0; i < kPostsEach; ++i) {
                MessageableThread::postTo("msgt-test-churn", message(7));
            }
            --postersLeft;
        });
    }
    // At least 50 rounds, and more while any poster is still at work. Posts therefore land both
    // while a thread of the name is running and while none exists.
    for (int round = 0; round < kMinimumRounds || postersLeft.load() > 0; ++round) {
        auto thread = std::make_shared<RecordingThread>("msgt-test-churn");
        ThreadHandle handle(thread);
        handle.start();
        // stop before join, so Exit ends processMessages; anything posted after the stop is
        // destroyed instead of queued.
        thread->stop();
        handle.join();
    }
    for (std::thread& poster : posters) {
        poster.join();
    }
    // All 10000 messages were destroyed, whichever path each one took: dispatch, a post after
    // stop, or an unknown name.
    EXPECT_EQ(alive_.load(), 0);
}
