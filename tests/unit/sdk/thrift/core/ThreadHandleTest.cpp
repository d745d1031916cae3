/*
 * Tests thread-name truncation and the ThreadHandle lifecycle: a handle wraps a Runnable, start
 * runs it at most once on a new thread, and join waits at most once. Destroying or replacing a
 * started handle waits for its thread. Exceptions and self-joins are reported as log lines, which
 * the fixture captures and counts. FunctionRunnable counts its runs and passes itself to the body,
 * so the body can ask for its own thread.
 */
#include "support/LogCapture.h"
#include "support/Watchdog.h"

#include "sdk/cpp/base/Exception.h"
#include "sdk/thrift/core/ThreadHandle.h"

#include <gtest/gtest.h>

#include <pthread.h>

#include <functional>
#include <memory>
#include <stdexcept>

using tidelink::base::setCurrentThreadName;
using tidelink::base::systemThreadName;
using tidelink::service::ThreadHandle;
using orbelletest::LogCapture;
using orbelletest::Watchdog;
using tidelink::service::ThreadHandle;
using tidelink::base::InternalException;

namespace {

// runs is atomic because the handle's thread increments it while the test thread reads it.
class FunctionRunnable : public apache::thrift::concurrency::Runnable {
public:
    explicit FunctionRunnable(std::function<void(FunctionRunnable&)> body) : body_(std::move(body)) {}
    void run() override {
        ++runs;
        body_(*this);
    }
    std::atomic<int> runs{0};

private:
    std::function<void(FunctionRunnable&)> body_;
};

// The default body does nothing, for tests that only care about ownership and start counts.
std::shared_ptr<FunctionRunnable> runnable(std::function<void(FunctionRunnable&)> body = [](FunctionRunnable&) {}) {
    return std::make_shared<FunctionRunnable>(std::move(body));
}

class ThreadHandleTest : public ::testing::Test {
protected:
    Watchdog watchdog_{std::chrono::seconds(30)};
    LogCapture log_{LogCapture::Levels::Unchanged};
};

} // namespace

// Names up to 15 bytes are kept whole, and longer ones keep their first 15 bytes. For example,
// "sixteen-bytes-xy" has 16 bytes and becomes "sixteen-bytes-x".
TEST(ThreadNameTest, NamesAreCutToTheSystemsFifteenBytes) {
    const struct {
        const char* requested;
        const char* kept;
    } cases[] = {
        {"", ""},
        {"tpcore", "tpcore"},
        {"svc-router", "svc-router"},
        {"fifteen-bytes-x", "fifteen-bytes-x"},
        {"sixteen-bytes-xy", "sixteen-bytes-x"},
        {"discovery-callback", "discovery-callb"},
        {"activity-subscription-mgr", "activity-subscr"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(systemThreadName(c.requested), c.kept);
        std::string seen;
        // Each name is set on a throwaway thread, so the test thread keeps its own name. The name
        // is then read back through pthread_getname_np.
        std::thread([&] {
            setCurrentThreadName(c.requested);
            char name[64] = {};
            pthread_getname_np(pthread_self(), name, sizeof name);
            seen = name;
        }).join();
        EXPECT_EQ(seen, c.kept) << c.requested;
    }
}

TEST_F(ThreadHandleTest, DroppingAnUnstartedHandleNeverRunsItAndReleasesTheRunnable) {
    auto body = runnable();
    {
        ThreadHandle handle(body);
        EXPECT_FALSE(handle.started());
        EXPECT_EQ(handle.id(), std::thread::id());
        // Joining an unstarted handle returns at once and does not count as joined.
        handle.join(); // nothing to wait for
        EXPECT_FALSE(handle.joined());
    }
    EXPECT_EQ(body->runs.load(), 0);
    // A use count of 1 means the dropped handle released its reference to the runnable.
    EXPECT_EQ(body.use_count(), 1);

    // Moving a handle and then overwriting the target with an empty handle must also release the
    // runnable.
    ThreadHandle moved(body);
    ThreadHandle target = std::move(moved);
    target = ThreadHandle();
    EXPECT_EQ(body.use_count(), 1);
}

TEST_F(ThreadHandleTest, StartsOnceJoinsOnceAndSeesItsThread) {
    std::atomic<bool> sawOwnThread{false};
    auto body = runnable([&](FunctionRunnable& self) {
        auto thread = self.thread();
        sawOwnThread = thread && thread->getId() == std::this_thread::get_id();
    });
    ThreadHandle handle(body);
    handle.start();
    // The second start and the second join are no-ops; runs staying at 1 shows that.
    handle.start();
    EXPECT_TRUE(handle.started());
    handle.join();
    handle.join();
    EXPECT_TRUE(handle.joined());
    EXPECT_EQ(body->runs.load(), 1);
    EXPECT_TRUE(sawOwnThread.load());
    handle = ThreadHandle();
    EXPECT_EQ(body.use_count(), 1);
}

// The 50 ms sleep makes finished still false at the check if destruction or assignment did not
// wait for the thread.
TEST_F(ThreadHandleTest, DestroyingOrReplacingAStartedHandleWaitsForTheThread) {
    std::atomic<bool> finished{false};
    auto slow = [&](FunctionRunnable&) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        finished = true;
    };
    {
        ThreadHandle handle(runnable(slow));
        handle.start();
    }
    EXPECT_TRUE(finished.load());

    finished = false;
    ThreadHandle handle(runnable(slow));
    handle.start();
    // Replacing with an unstarted handle first waits for the old thread; the new handle is not
    // started.
    handle = ThreadHandle(runnable());
    EXPECT_TRUE(finished.load());
    EXPECT_FALSE(handle.started());
}

// A std::exception is reported with its what() text, and any other thrown type with a generic
// line. Each case must log exactly one such line.
TEST_F(ThreadHandleTest, AnExceptionLeavingRunEndsOnlyThatThread) {
    const struct {
        std::function<void(FunctionRunnable&)> body;
        const char* line;
    } cases[] = {
        {[](FunctionRunnable&) { throw std::runtime_error("boom"); }, "thread ended by an exception: boom"},
        {[](FunctionRunnable&) { throw 42; }, "thread ended by an unknown exception"},
    };
    for (const auto& c : cases) {
        ThreadHandle handle(runnable(c.body));
        handle.start();
        handle.join();
        EXPECT_EQ(log_.countEndingWith(c.line), 1u) << c.line;
    }
}

// handle is declared before the lambda so the body can refer to it. Joining from its own thread
// must return rather than deadlock, and logs one line.
TEST_F(ThreadHandleTest, AThreadJoiningItselfDoesNotBlockOrAbort) {
    ThreadHandle handle;
    std::atomic<bool> joinedItself{false};
    handle = ThreadHandle(runnable([&](FunctionRunnable&) {
        handle.join();
        joinedItself = true;
    }));
    handle.start();
    // Spins until the body has passed its own join, so the main thread's join comes afterwards.
    while (!joinedItself.load()) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    handle.join();
    EXPECT_TRUE(handle.joined());
    EXPECT_EQ(log_.countEndingWith("thread joined from itself; it is joined once it ends"), 1u);
}

// The sleep makes the main thread most likely already inside join() when the body calls started()
// and join(). The test expects no self-join line in this case.
TEST_F(ThreadHandleTest, AThreadMayUseItsHandleWhileAnotherThreadJoinsIt) {
    ThreadHandle handle;
    std::atomic<bool> sawStarted{false};
    handle = ThreadHandle(runnable([&](FunctionRunnable&) {
        // Most likely the main thread is in join() by now.
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        sawStarted = handle.started();
        handle.join();
    }));
    handle.start();
    handle.join();
    EXPECT_TRUE(sawStarted.load());
    EXPECT_TRUE(handle.joined());
    EXPECT_EQ(log_.countEndingWith("thread joined from itself; it is joined once it ends"), 0u);
}

// A null runnable is rejected at construction. Starting an empty handle throws, while joining it
// does not.
TEST_F(ThreadHandleTest, MisuseThrows) {
    EXPECT_THROW(ThreadHandle(nullptr), InternalException);
    ThreadHandle empty;
    EXPECT_TRUE(empty.empty());
    EXPECT_THROW(empty.start(), InternalException);
    empty.join();
}
