// Message hand-over between threads, against a bare mutex and condition
// variable ping-pong measured in the same run; and the CPU an idle message
// thread burns, against a thread parked on a condition variable.

#include "core/messaging/MessageQueue.h"
#include "core/messaging/MessageableThread.h"
#include "core/messaging/SystemMessage.h"
#include "sdk/cpp/base/Logger.h"
#include "sdk/thrift/core/ThreadHandle.h"

#include <benchmark/benchmark.h>

#include <pthread.h>
#include <time.h>

#include <chrono>
#include <condition_variable>
#include <future>
#include <memory>
#include <mutex>
#include <thread>

using tidelink::base::Message;
using tidelink::base::MessageableThread;
using tidelink::base::MessageQueue;
using tidelink::base::SystemMessage;
using tidelink::service::ThreadHandle;
using tidelink::base::LOG_LEVEL_ERROR;
using tidelink::base::Logger;

namespace {

// One Ball is allocated per benchmark and passed back and forth, so the timed loop does no
// allocation.
struct Ball : Message {
    const char* name() const override { return "Ball"; }
};

// Sentinel that ends the echo thread in the MessageQueue ping-pong.
struct Stop : Message {
    const char* name() const override { return "Stop"; }
};

// Anchor: one slot guarded by a std::mutex, signalled by a std::condition_variable.
class Mailbox {
public:
    // Notifies after the lock is released, so the woken taker does not block on the mutex straight
    // away. A second put before a take overwrites the single slot.
    void put(int value) {
        {
            std::lock_guard lock(mutex_);
            value_ = value;
            full_ = true;
        }
        ready_.notify_one();
    }
    // The predicate covers both a put that came before the wait and spurious wakeups. Clearing
    // full_ empties the slot for the next put.
    int take() {
        std::unique_lock lock(mutex_);
        ready_.wait(lock, [this] { return full_; });
        full_ = false;
        return value_;
    }

private:
    std::mutex mutex_;
    std::condition_variable ready_;
    bool full_ = false;
    int value_ = 0;
};

// Each iteration is one round trip: main puts into there, the echo thread takes it and puts into
// back, and main takes it.
void BM_MutexCondvarPingPong(benchmark::State& state) {
    Mailbox there;
    Mailbox back;
    std::thread echo([&] {
        // A negative value ends the echo thread. The value bounced is always 0, so only the final
        // -1 stops it.
        for (int value; (value = there.take()) >= 0;) {
            back.put(value);
        }
    });
    int value = 0;
    for (auto _ : state) {
        there.put(value);
        value = back.take();
    }
    // Without the -1, echo would wait forever and join would hang.
    there.put(-1);
    echo.join();
    state.SetLabel("anchor; one round trip = two hand-overs");
}
BENCHMARK(BM_MutexCondvarPingPong)->UseRealTime();

void BM_MessageQueuePingPong(benchmark::State& state) {
    MessageQueue there;
    MessageQueue back;
    std::thread echo([&] {
        for (;;) {
            // The same Ball pointer arrives here each time and is posted back. Whoever holds the
            // pointer owns it.
            Message* message = there.get();
            // Only the Stop is deleted here; every other message is forwarded, not freed.
            if (dynamic_cast<Stop*>(message)) {
                delete message;
                return;
            }
            back.post(message);
        }
    });
    Message* ball = new Ball;
    for (auto _ : state) {
        there.post(ball);
        ball = back.get();
    }
    // After the loop the ball is back in the main thread's hands, so this is its only delete.
    delete ball;
    there.post(new Stop);
    echo.join();
    state.SetLabel("one round trip = two hand-overs");
}
BENCHMARK(BM_MessageQueuePingPong)->UseRealTime();

// The whole path a stack thread uses: postTo by name, the registry, the
// thread's queue and its dispatch, which sends the message back.
class EchoThread : public MessageableThread {
public:
    // The name "bench-echo" is what BM_PostToByNamePingPong passes to postTo.
    explicit EchoThread(MessageQueue& back) : MessageableThread("bench-echo"), back_(back) {}
    void run() override { processMessages(); }
    bool dispatch(Message* message) override {
        // A SystemMessage carrying Exit is deleted and answered with false. Every other message
        // goes back to the benchmark through back_.
        if (auto* system = dynamic_cast<SystemMessage*>(message); system && system->getCode() == SystemMessage::Exit) {
            delete message;
            return false;
        }
        back_.post(message);
        return true;
    }

private:
    // Refers to the benchmark's local queue; the thread is joined before that queue goes out of
    // scope.
    MessageQueue& back_;
};

// Each round trip goes through postTo by name and the thread's dispatch, against the plain queue
// hand-off above.
void BM_PostToByNamePingPong(benchmark::State& state) {
    MessageQueue back;
    auto echo = std::make_shared<EchoThread>(back);
    ThreadHandle handle(echo);
    handle.start();
    Message* ball = new Ball;
    for (auto _ : state) {
        MessageableThread::postTo("bench-echo", ball);
        ball = back.get();
    }
    delete ball;
    echo->stop();
    handle.join();
    state.SetLabel("postTo + dispatch; log level 3");
}
BENCHMARK(BM_PostToByNamePingPong)->UseRealTime();

// Converts a timespec to nanoseconds. For example, 2 s and 500 ns gives 2,000,000,500.
long long threadCpuNanoseconds(clockid_t clock) {
    timespec now{};
    clock_gettime(clock, &now);
    return static_cast<long long>(now.tv_sec) * 1000000000LL + now.tv_nsec;
}

// Must be called on the thread whose CPU time is wanted, which is why run() and the parked lambda
// call it themselves.
clockid_t callingThreadClock() {
    clockid_t clock{};
    pthread_getcpuclockid(pthread_self(), &clock);
    return clock;
}

// Length of the window in which the idle thread's CPU time is sampled.
constexpr auto kIdleTime = std::chrono::seconds(1);

// run() publishes its own CPU clock before waiting for messages. dispatch deletes whatever arrives
// and returns false.
class IdleThread : public MessageableThread {
public:
    IdleThread() : MessageableThread("bench-idle") {}
    void run() override {
        clock_.set_value(callingThreadClock());
        processMessages();
    }
    bool dispatch(Message* message) override {
        delete message;
        return false;
    }
    // A promise's future can be taken only once. The benchmark takes it before start(), so it is
    // ready when run() sets the value.
    std::future<clockid_t> clock() { return clock_.get_future(); }

private:
    std::promise<clockid_t> clock_;
};

// Blocking on the future means the window starts only after the thread is running. The counter is
// CPU microseconds used in 1 s of idling; for example, 1500 ns gives 1.5.
void BM_IdleMessageableThreadCpu(benchmark::State& state) {
    for (auto _ : state) {
        auto idle = std::make_shared<IdleThread>();
        std::future<clockid_t> clock = idle->clock();
        ThreadHandle handle(idle);
        handle.start();
        clockid_t threadClock = clock.get();
        long long before = threadCpuNanoseconds(threadClock);
        std::this_thread::sleep_for(kIdleTime);
        long long after = threadCpuNanoseconds(threadClock);
        state.counters["idle_cpu_us"] = static_cast<double>(after - before) / 1000.0;
        idle->stop();
        handle.join();
    }
}
BENCHMARK(BM_IdleMessageableThreadCpu)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);

// The parked thread blocks in Mailbox::take until put(0) wakes it. It stays alive, so its CPU
// clock stays valid, until the join after the measurement.
void BM_IdleCondvarThreadCpu(benchmark::State& state) {
    for (auto _ : state) {
        std::promise<clockid_t> clock;
        Mailbox wake;
        std::thread parked([&] {
            clock.set_value(callingThreadClock());
            wake.take();
        });
        clockid_t threadClock = clock.get_future().get();
        long long before = threadCpuNanoseconds(threadClock);
        std::this_thread::sleep_for(kIdleTime);
        long long after = threadCpuNanoseconds(threadClock);
        state.counters["idle_cpu_us"] = static_cast<double>(after - before) / 1000.0;
        wake.put(0);
        parked.join();
    }
    state.SetLabel("anchor");
}
BENCHMARK(BM_IdleCondvarThreadCpu)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    // The stack runs with informational logging off unless asked for it.
    Logger::instance().setLogLevel(LOG_LEVEL_ERROR);
    benchmark::Initialize(&argc, argv);
    // Any argument left after Initialize is reported, and the run stops with status 1.
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
        return 1;
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
