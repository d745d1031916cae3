#include "sdk/thrift/core/ThreadHandle.h"

#include "sdk/cpp/base/Exception.h"
#include "sdk/cpp/base/Logger.h"

#include <thrift/concurrency/ThreadFactory.h>

#include <pthread.h>

#include <condition_variable>
#include <exception>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

namespace {
constexpr char kLogTag[] = "msgt";
}

namespace tidelink::service {

namespace {

using apache::thrift::concurrency::Runnable;
using apache::thrift::concurrency::Thread;
using apache::thrift::concurrency::ThreadFactory;
using tidelink::base::InternalException;

// An exception escaping run() would reach std::terminate through the thread
// function; ending only that thread keeps the process alive.
class GuardedRunnable final : public Runnable {
public:
    explicit GuardedRunnable(std::shared_ptr<Runnable> inner) : inner_(std::move(inner)) {}

    void run() override {
        try {
            inner_->run();
        } catch (const std::exception& e) {
            TPLOGE("thread ended by an exception: %s", e.what());
        } catch (...) {
            TPLOGE("thread ended by an unknown exception");
        }
    }

    std::shared_ptr<Thread> thread() override { return Runnable::thread(); }

    // The wrapped runnable sees the Thread that runs it, as if unwrapped.
    void thread(std::shared_ptr<Thread> value) override {
        Runnable::thread(value);
        inner_->thread(std::move(value));
    }

private:
    std::shared_ptr<Runnable> inner_;
};

// A Thread whose start failed half-way would crash when destroyed; it is
// kept reachable for the rest of the process instead.
void keepForever(std::shared_ptr<Thread> thread) {
    static auto* mutex = new std::mutex;
    static auto* kept = new std::vector<std::shared_ptr<Thread>>;
    std::lock_guard lock(*mutex);
    kept->push_back(std::move(thread));
}

} // namespace

struct ThreadHandle::State {
    mutable std::mutex mutex;
    std::shared_ptr<Runnable> runnable;
    std::shared_ptr<Thread> thread;
    std::condition_variable joinEnded;
    bool started = false;
    bool joining = false;
    bool joined = false;
};

ThreadHandle::ThreadHandle() noexcept = default;

ThreadHandle::ThreadHandle(std::shared_ptr<Runnable> runnable) : state_(std::make_unique<State>()) {
    if (!runnable) {
        throw InternalException("ThreadHandle needs a runnable");
    }
    state_->runnable = std::move(runnable);
}

ThreadHandle::ThreadHandle(ThreadHandle&& other) noexcept = default;

ThreadHandle& ThreadHandle::operator=(ThreadHandle&& other) noexcept {
    if (this != &other) {
        release();
        state_ = std::move(other.state_);
    }
    return *this;
}

ThreadHandle::~ThreadHandle() { release(); }

void ThreadHandle::release() noexcept {
    try {
        join();
    } catch (...) {
        // join() only throws when the system refuses the join; the Thread
        // must then never be destroyed.
        if (state_ && state_->thread) {
            keepForever(std::move(state_->thread));
        }
    }
    state_.reset();
}

void ThreadHandle::start() {
    if (!state_) {
        throw InternalException("ThreadHandle has no runnable to start");
    }
    std::lock_guard lock(state_->mutex);
    if (state_->started) {
        return;
    }
    // Made only now, so that no Thread ever exists unstarted.
    ThreadFactory factory(false);
    std::shared_ptr<Thread> thread = factory.newThread(std::make_shared<GuardedRunnable>(state_->runnable));
    try {
        thread->start();
    } catch (...) {
        keepForever(std::move(thread));
        throw;
    }
    state_->thread = std::move(thread);
    state_->started = true;
}

void ThreadHandle::join() {
    if (!state_) {
        return;
    }
    std::unique_lock lock(state_->mutex);
    if (!state_->thread) {
        return;
    }
    const bool onItself = state_->thread->getId() == std::this_thread::get_id();
    if (onItself && state_->joining) {
        return; // another thread is waiting for this one already
    }
    if (onItself) {
        // A thread cannot wait for itself; a helper joins it once it ends,
        // then drops the last reference.
        TPLOGW("thread joined from itself; it is joined once it ends");
        std::shared_ptr<Thread> thread = std::move(state_->thread);
        state_->joined = true;
        try {
            std::thread([thread]() { thread->join(); }).detach();
        } catch (...) {
            keepForever(std::move(thread));
        }
        return;
    }
    if (state_->joining) {
        state_->joinEnded.wait(lock, [this] { return !state_->joining; });
        return;
    }
    // The lock is not held while waiting, so the thread itself can still
    // use its handle.
    state_->joining = true;
    std::shared_ptr<Thread> thread = state_->thread;
    lock.unlock();
    try {
        thread->join();
    } catch (...) {
        lock.lock();
        state_->joining = false;
        state_->joinEnded.notify_all();
        throw;
    }
    lock.lock();
    state_->joining = false;
    state_->joined = true;
    state_->thread.reset();
    thread.reset();
    state_->joinEnded.notify_all();
}

bool ThreadHandle::empty() const noexcept { return !state_; }

bool ThreadHandle::started() const {
    if (!state_) {
        return false;
    }
    std::lock_guard lock(state_->mutex);
    return state_->started;
}

bool ThreadHandle::joined() const {
    if (!state_) {
        return false;
    }
    std::lock_guard lock(state_->mutex);
    return state_->joined;
}

std::shared_ptr<ThreadHandle::Runnable> ThreadHandle::runnable() const {
    if (!state_) {
        return nullptr;
    }
    std::lock_guard lock(state_->mutex);
    return state_->runnable;
}

ThreadHandle::Thread::id_t ThreadHandle::id() const {
    if (!state_) {
        return {};
    }
    std::lock_guard lock(state_->mutex);
    return state_->thread ? state_->thread->getId() : Thread::id_t{};
}

} // namespace tidelink::service
