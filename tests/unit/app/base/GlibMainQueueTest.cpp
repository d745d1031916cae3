/*
 * Checks GlibMainQueue on a private GMainContext that the fixture iterates itself. Jobs posted
 * from several threads run in post order on the iterating thread. A cancelled timer never fires,
 * and a repeating one stops once it cancels itself. A throwing job is dropped, nothing runs after
 * close(), and isCurrent() holds only on the thread that runs the jobs.
 */
#include "app/base/GlibMainQueue.h"
#include "support/Watchdog.h"

#include <glib.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

using namespace std::chrono_literals;
using orbelle::app::GlibMainQueue;

namespace {

class GlibMainQueueTest : public ::testing::Test {
protected:
    // context is declared before queue, so it exists when the queue is built on it.
    GlibMainQueueTest() : context(g_main_context_new()), queue(std::make_unique<GlibMainQueue>(context)) {}
    // The queue goes first, then sources left on the context are dispatched without blocking, and
    // only then is the context released.
    ~GlibMainQueueTest() override {
        queue.reset();
        while (g_main_context_iteration(context, FALSE)) {
        }
        g_main_context_unref(context);
    }

    // Iterates the context until the condition holds.
    template <class Condition>
    void runUntil(Condition condition) {
        // Each iteration may block until a source is ready, so the condition must come true
        // through work on this context; the watchdog ends a hang.
        while (!condition())
            g_main_context_iteration(context, TRUE);
    }

    // Bounds the whole test, since runUntil has no timeout of its own.
    orbelletest::Watchdog watchdog{60s, "main queue test"};
    GMainContext* context;
    std::unique_ptr<GlibMainQueue> queue;
};

TEST_F(GlibMainQueueTest, PostsFromEightThreadsRunInTheOrderTheyWerePosted) {
    constexpr int kThreads = 8;
    constexpr int kPerThread = 2000;
    std::mutex ticketMutex;
    int nextTicket = 0;
    std::vector<int> ran; // main thread only
    std::vector<std::thread> posters;
    for (int t = 0; t < kThreads; ++t) {
        posters.emplace_back([&] {
            for (int i = 0; i < kPerThread; ++i) {
                // The ticket and the post under one lock: the post order is the ticket order.
                std::lock_guard lock(ticketMutex);
                int ticket = nextTicket++;
                queue->post([&ran, ticket] { ran.push_back(ticket); });
            }
        });
    }
    // Jobs run here while the posters still post; the posters are joined only after all 8 × 2000 =
    // 16000 jobs ran.
    runUntil([&] { return ran.size() == static_cast<size_t>(kThreads * kPerThread); });
    for (auto& poster : posters)
        poster.join();
    for (int i = 0; i < kThreads * kPerThread; ++i)
        ASSERT_EQ(ran[static_cast<size_t>(i)], i);
}

TEST_F(GlibMainQueueTest, ACancelledTimerNeverRunsAndARepeatingOneStopsWhenItCancelsItself) {
    bool cancelledRan = false;
    int ticks = 0;
    bool done = false;
    auto cancelled = queue->postAfter(5ms, [&] { cancelledRan = true; });
    queue->cancel(cancelled);
    // The callback captures the id by reference. It is assigned before the first tick, since ticks
    // need an iteration of this context.
    orbelle::app::GlibMainQueue::TimerId repeating = 0;
    repeating = queue->postEvery(1ms, [&] {
        if (++ticks == 3) {
            queue->cancel(repeating);
            // Posted from the third tick, not beside the others: a loaded
            // machine can make every timer due in one iteration. Both the
            // cancelled timer's time and a fourth tick's lie before it.
            queue->postAfter(20ms, [&] { done = true; });
        }
    });
    runUntil([&] { return done; });
    EXPECT_FALSE(cancelledRan);
    EXPECT_EQ(ticks, 3);
}

// A std::exception and a plain int are both swallowed; the test passes once the third job runs.
TEST_F(GlibMainQueueTest, AThrowingJobIsDroppedAndTheNextRuns) {
    bool after = false;
    queue->post([] { throw std::runtime_error("job failed"); });
    queue->post([] { throw 7; });
    queue->post([&] { after = true; });
    runUntil([&] { return after; });
}

TEST_F(GlibMainQueueTest, NothingRunsAfterClose) {
    bool ran = false;
    bool timerRan = false;
    queue->post([&] { ran = true; });
    queue->postAfter(1ms, [&] { timerRan = true; });
    queue->close();
    queue->post([&] { ran = true; });
    EXPECT_EQ(queue->postAfter(1ms, [&] { timerRan = true; }), GlibMainQueue::kNoTimer);
    // A timer of the test's own shows time has passed.
    bool elapsed = false;
    // 20 ms lies well past both 1 ms timers, so either would have fired first had close() not
    // stopped it.
    GSource* source = g_timeout_source_new(20);
    g_source_set_callback(
        source,
        [](gpointer flag) -> gboolean {
            *static_cast<bool*>(flag) = true;
            return G_SOURCE_REMOVE;
        },
        &elapsed, nullptr);
    g_source_attach(source, context);
    g_source_unref(source);
    runUntil([&] { return elapsed; });
    EXPECT_FALSE(ran);
    EXPECT_FALSE(timerRan);
}

// The fixture's thread built the queue and iterates its context; any other thread gets false.
TEST_F(GlibMainQueueTest, IsCurrentOnlyOnTheThreadThatRunsTheJobs) {
    EXPECT_TRUE(queue->isCurrent());
    bool elsewhere = true;
    std::thread([&] { elsewhere = queue->isCurrent(); }).join();
    EXPECT_FALSE(elsewhere);
}

} // namespace
