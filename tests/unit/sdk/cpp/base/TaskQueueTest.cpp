// Task and serial-queue semantics, run under ThreadSanitizer too.

#include "sdk/cpp/base/JobThreads.h"
#include "sdk/cpp/base/SerialQueue.h"
#include "sdk/cpp/base/Task.h"
#include "support/Watchdog.h"

#include <gtest/gtest.h>

#include <pthread.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <future>
#include <mutex>
#include <thread>
#include <vector>

namespace {

using tidelink::base::SerialQueue;
using tidelink::base::Task;
using tidelink::base::TaskCompletionSource;
using tidelink::base::TaskError;
using namespace std::chrono_literals;

// Blocks the caller until another thread opens it.
class Gate {
public:
    // The flag is set under the mutex before notifying, so a thread that only starts waiting later
    // still sees it and returns.
    void open() {
        std::lock_guard<std::mutex> lock(mutex_);
        open_ = true;
        wake_.notify_all();
    }
    void wait() {
        std::unique_lock<std::mutex> lock(mutex_);
        // The predicate covers spurious wake-ups and an open() that came before the wait.
        wake_.wait(lock, [this] { return open_; });
    }

private:
    std::mutex mutex_;
    std::condition_variable wake_;
    bool open_ = false;
};

class TaskTest : public testing::Test {
protected:
    orbelletest::Watchdog watchdog{std::chrono::seconds(60), "task and queue"};
};

TEST_F(TaskTest, OutcomesReachTheContinuationWhicheverComesFirst) {
    // In all four mixes of registering before or after completion and completing with a result or
    // an error, the continuation must receive the outcome exactly once.
    for (bool continuationFirst : {true, false}) {
        for (bool fails : {false, true}) {
            SCOPED_TRACE(std::string(continuationFirst ? "continuation first" : "completion first") +
                         (fails ? ", error" : ", result"));
            TaskCompletionSource<int> source;
            Task<int> task = source.task();
            std::vector<std::string> seen;
            auto record = [&seen](const Task<int>& done) {
                seen.push_back(done.hasError() ? done.error().domain + "/" + std::to_string(done.error().code)
                                               : std::to_string(done.result()));
            };
            if (continuationFirst) {
                task.continueWith(record);
                // Registering before completion runs nothing yet; the continuation runs when the
                // source completes.
                EXPECT_TRUE(seen.empty());
                EXPECT_FALSE(task.isCompleted());
            }
            // setError with a message gives an error whose domain is that message; the test
            // expects its code to be 126.
            fails ? source.setError("connection refused") : source.setResult(42);
            if (!continuationFirst) {
                // Registered on an already completed task, the continuation has run by the time
                // continueWith returns, as the size check right after shows.
                task.continueWith(record);
            }
            ASSERT_EQ(1u, seen.size());
            EXPECT_EQ(fails ? "connection refused/126" : "42", seen[0]);
            // Reading the side a task did not complete with throws logic_error: result() of a
            // failed task, or error() of a successful one.
            EXPECT_THROW(fails ? (void)task.result() : (void)task.error(), std::logic_error);
        }
    }
}

TEST_F(TaskTest, SecondCompletionAndSecondContinuationAreRefusedAndKeepTheFirst) {
    TaskCompletionSource<void> source;
    Task<void> task = source.task();
    int runs = 0;
    task.continueWith([&runs](const Task<void>&) { ++runs; });
    // A task takes one continuation; a second is refused with logic_error.
    EXPECT_THROW(task.continueWith([](const Task<void>&) {}), std::logic_error);
    source.setResult();
    // Once the task is completed, setError and setResult both throw, and the first outcome stays:
    // runs is 1 and hasError is false.
    EXPECT_THROW(source.setError("late"), std::logic_error);
    EXPECT_THROW(source.setResult(), std::logic_error);
    EXPECT_EQ(1, runs);
    EXPECT_FALSE(task.hasError());
}

TEST_F(TaskTest, ADroppedSourceFailsItsTaskOnce) {
    // The source is destroyed inside the lambda without completing, so the returned task already
    // holds the abandoned error.
    Task<double> task = [] {
        TaskCompletionSource<double> source;
        return source.task();
    }();
    ASSERT_TRUE(task.isCompleted());
    EXPECT_EQ(TaskError::kCode, task.error().code);
    EXPECT_EQ(TaskCompletionSource<double>::kAbandoned, task.error().domain);

    // A completed source, moved and dropped, changes nothing.
    TaskCompletionSource<double> done;
    Task<double> kept = done.task();
    done.setResult(0.25);
    { TaskCompletionSource<double> moved = std::move(done); }
    EXPECT_EQ(0.25, kept.result());
}

TEST_F(TaskTest, ContinuationRunsOnTheCompletingThread) {
    TaskCompletionSource<int> source;
    Task<int> task = source.task();
    std::thread::id ranOn;
    task.continueWith([&ranOn](const Task<int>&) { ranOn = std::this_thread::get_id(); });
    // The continuation runs inside setResult on the completer thread, not on the thread that
    // registered it.
    std::thread completer([&source] { source.setResult(1); });
    const auto completerId = completer.get_id();
    completer.join();
    EXPECT_EQ(completerId, ranOn);
    EXPECT_TRUE(task.waitFor(0ms));
}

TEST_F(TaskTest, ConcurrentContinuationAndCompletionRunTheContinuationExactlyOnce) {
    for (int round = 0; round < 200; ++round) {
        TaskCompletionSource<int> source;
        Task<int> task = source.task();
        std::atomic<int> runs{0};
        std::thread completer([&source] { source.setResult(7); });
        // Completion races registration. A wrong result adds 100 and a second run adds another 1,
        // so either fault makes runs differ from 1.
        task.continueWith([&runs](const Task<int>& done) { runs += done.result() == 7 ? 1 : 100; });
        completer.join();
        ASSERT_EQ(1, runs.load()) << "round " << round;
    }
}

TEST_F(TaskTest, QueueRunsJobsInOrderOneAtATimeWithoutBlockingThePoster) {
    SerialQueue queue("TidePlayOperationsQueue", 50ms);
    Gate gate;
    std::mutex mutex;
    std::vector<int> order;
    std::atomic<int> running{0};
    std::atomic<int> overlaps{0};
    // The first job holds the worker until the gate opens, so all 200 posts below arrive while it
    // is busy and must still return.
    queue.post([&gate] { gate.wait(); });
    // The first job holds the worker; posting must still return.
    std::vector<std::thread> posters;
    for (int p = 0; p < 4; ++p) {
        posters.emplace_back([&, p] {
            for (int i = 0; i < 50; ++i) {
                queue.post([&, p, i] {
                    // running above 1 would mean two jobs at once; overlaps counts those moments.
                    if (++running > 1) {
                        ++overlaps;
                    }
                    {
                        std::lock_guard<std::mutex> lock(mutex);
                        order.push_back(p * 1000 + i);
                    }
                    --running;
                });
            }
        });
    }
    for (auto& poster : posters) {
        poster.join();
    }
    gate.open();
    TaskCompletionSource<void> drained;
    Task<void> last = drained.task();
    // Posted last, this job runs last only if the queue keeps FIFO order, so once waitFor returns
    // every earlier job has run.
    queue.post([source = std::make_shared<TaskCompletionSource<void>>(std::move(drained))] { source->setResult(); });
    ASSERT_TRUE(last.waitFor(20s));
    EXPECT_EQ(0, overlaps.load());
    std::lock_guard<std::mutex> lock(mutex);
    ASSERT_EQ(200u, order.size());
    // Per poster, FIFO.
    std::vector<int> next(4, 0);
    for (int value : order) {
        // Values encode p * 1000 + i; for each poster the i values must appear as 0, 1, 2 and so
        // on, though posters may interleave.
        EXPECT_EQ(next[value / 1000]++, value % 1000);
    }
}

TEST_F(TaskTest, WorkerIsNamedKnowsItsQueueEndsWhenIdleAndReturnsOnDemand) {
    SerialQueue queue("TidePlayOperationsQueue", 20ms);
    // Before the first post there is no worker, and the test thread is not the queue's.
    EXPECT_FALSE(queue.hasWorker());
    EXPECT_FALSE(queue.isCurrent());
    for (int round = 0; round < 2; ++round) {
        TaskCompletionSource<std::string> source;
        Task<std::string> task = source.task();
        queue.post([&queue, shared = std::make_shared<TaskCompletionSource<std::string>>(std::move(source))] {
            char name[32] = {};
            pthread_getname_np(pthread_self(), name, sizeof name);
            shared->setResult(std::string(name) + (queue.isCurrent() ? "+current" : ""));
        });
        ASSERT_TRUE(task.waitFor(20s));
        // The thread name is the queue name cut to 15 characters, the Linux limit for a thread
        // name without its NUL, and isCurrent is true inside a job.
        EXPECT_EQ("TidePlayOperati+current", task.result());
        // The worker goes once the queue has been idle.
        for (int i = 0; i < 2000 && queue.hasWorker(); ++i) {
            std::this_thread::sleep_for(5ms);
        }
        EXPECT_FALSE(queue.hasWorker());
    }
}

TEST_F(TaskTest, AThrowingJobIsDroppedAndTheQueueGoesOn) {
    SerialQueue queue("q", 20ms);
    TaskCompletionSource<int> source;
    Task<int> task = source.task();
    // A runtime_error and a thrown int are both absorbed, and the job after them still runs and
    // sets 3.
    queue.post([] { throw std::runtime_error("job failed"); });
    queue.post([] { throw 5; });
    queue.post([shared = std::make_shared<TaskCompletionSource<int>>(std::move(source))] { shared->setResult(3); });
    ASSERT_TRUE(task.waitFor(20s));
    EXPECT_EQ(3, task.result());
}

TEST_F(TaskTest, DestroyingAQueueRunsWhatIsQueuedFirst) {
    std::atomic<int> ran{0};
    {
        Gate gate;
        // Leaving this block destroys the queue while jobs are still queued behind the gate; all
        // 10 must have run once the destructor returns.
        SerialQueue queue("q", 10s);
        queue.post([&gate] { gate.wait(); });
        for (int i = 0; i < 10; ++i) {
            queue.post([&ran] { ++ran; });
        }
        gate.open();
    }
    EXPECT_EQ(10, ran.load());
}

TEST_F(TaskTest, JobDroppingTheLastOwnerOfItsQueueDoesNotDeadlock) {
    auto queue = std::make_shared<SerialQueue>("q", 10s);
    TaskCompletionSource<void> source;
    Task<void> task = source.task();
    auto shared = std::make_shared<TaskCompletionSource<void>>(std::move(source));
    SerialQueue* raw = queue.get();
    // The job holds the only owner, so owner.reset() destroys the queue on its own worker thread;
    // the test requires only that this returns and the task completes. raw is taken first because
    // queue is moved into the capture.
    raw->post([owner = std::move(queue), shared]() mutable {
        owner.reset();
        shared->setResult();
    });
    ASSERT_TRUE(task.waitFor(20s));
}

} // namespace

// A job that blocks (a read of a share that stopped answering) holds only
// itself: one posted after it runs meanwhile; the end waits for it only so
// long, and the job, left to end on its own, ends once it is let go.
TEST(JobThreadsTest, ABlockedJobHoldsOnlyItselfAndNeverTheEnd) {
    orbelletest::Watchdog watchdog(std::chrono::seconds(60), "job threads");
    struct Latch {
        std::mutex mutex;
        std::condition_variable changed;
        bool open = false;
        bool ended = false;
    };
    // Held by shared_ptr, so the blocked job can still use it after JobThreads is gone.
    auto latch = std::make_shared<Latch>();
    auto threads = std::make_unique<tidelink::base::JobThreads>("job test", std::chrono::milliseconds(100));
    threads->post([latch] {
        std::unique_lock<std::mutex> lock(latch->mutex);
        latch->changed.wait(lock, [&] { return latch->open; });
        latch->ended = true;
        latch->changed.notify_all();
    });
    std::promise<void> later;
    auto laterRan = later.get_future();
    // This job finishing while the first is still blocked shows that a blocked job does not hold
    // up the others.
    threads->post([&later] { later.set_value(); });
    ASSERT_EQ(laterRan.wait_for(std::chrono::seconds(10)), std::future_status::ready);

    // Ended on another thread, so a hang shows as the 10 s timeout instead of stalling the test;
    // it must return while the first job is still blocked.
    auto ended = std::async(std::launch::async, [&threads] { threads.reset(); });
    ASSERT_EQ(ended.wait_for(std::chrono::seconds(10)), std::future_status::ready);

    std::unique_lock<std::mutex> lock(latch->mutex);
    latch->open = true;
    latch->changed.notify_all();
    // Opening the latch lets the left-behind job finish; ended confirms it ran to its end after
    // JobThreads was destroyed.
    EXPECT_TRUE(latch->changed.wait_for(lock, std::chrono::seconds(10), [&] { return latch->ended; }));
}
