#pragma once

#include "sdk/cpp/base/ThreadName.h"

#include <thrift/concurrency/Thread.h>

#include <memory>
#include <string>
#include <string_view>

namespace tidelink::service {

// Owns one joinable thread of Thrift's concurrency kit.
//
// Thrift's Thread aborts the process when the last reference to a running
// joinable thread is dropped, crashes when a never-started joinable thread
// is destroyed and throws on a second join. This handle makes the Thread
// only when it starts it, joins it at most once and lets go of it only
// after the join, so none of that can happen.
//
// Movable, not copyable. Destroying or assigning over a handle of a started
// thread joins it first: stop the runnable before that, or the caller
// waits for it. join() may be called from several threads.
class ThreadHandle {
public:
    using Runnable = apache::thrift::concurrency::Runnable;
    using Thread = apache::thrift::concurrency::Thread;

    ThreadHandle() noexcept;
    // The thread is not started yet. A null runnable throws InternalException.
    explicit ThreadHandle(std::shared_ptr<Runnable> runnable);
    ThreadHandle(ThreadHandle&& other) noexcept;
    ThreadHandle& operator=(ThreadHandle&& other) noexcept;
    ThreadHandle(const ThreadHandle&) = delete;
    ThreadHandle& operator=(const ThreadHandle&) = delete;
    ~ThreadHandle();

    // Starts the thread; it runs the runnable's run(). Only the first call
    // starts anything. An exception that escapes run() is logged and ends
    // only that thread.
    void start();

    // Returns once run() has returned. Does nothing when the thread was never
    // started or was already joined; a second caller waits for the first.
    // On the thread itself it cannot wait: it returns at once, and a helper
    // joins the thread when it ends (with a warning, unless another thread
    // was joining it already).
    void join();

    bool empty() const noexcept;
    bool started() const;
    bool joined() const;
    // The runnable the handle was made for (not Thrift's wrapper of it).
    std::shared_ptr<Runnable> runnable() const;
    // The system id of the running thread; a default id before start.
    Thread::id_t id() const;

private:
    struct State;
    void release() noexcept;

    std::unique_ptr<State> state_;
};


} // namespace tidelink::service
