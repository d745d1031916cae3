#pragma once

// The result of an asynchronous operation: completed exactly once, with a
// value or with an error, and observed through one continuation.
//
// The continuation runs on the thread that completes the task, or at once on
// the caller's thread when the task is already complete. A completion source
// that is dropped before it completed its task completes it with an error, so
// a continuation is never left waiting for ever.

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <utility>
#include <variant>

namespace tidelink::base {

struct TaskError {
    // Every player failure carries this code; callers test only for presence.
    static constexpr int kCode = 126;

    std::string domain;
    int code = kCode;
};

template <typename T>
class TaskCompletionSource;

template <typename T>
class Task {
public:
    // What a task of no value holds once it succeeded.
    using Value = std::conditional_t<std::is_void_v<T>, std::monostate, T>;
    using Continuation = std::function<void(const Task<T>&)>;

    bool isCompleted() const {
        std::lock_guard<std::mutex> lock(state_->mutex);
        return state_->completed;
    }

    // Only meaningful once the task is complete.
    bool hasError() const {
        std::lock_guard<std::mutex> lock(state_->mutex);
        return state_->error.has_value();
    }

    // Throws std::logic_error before completion or when the task succeeded.
    TaskError error() const {
        std::lock_guard<std::mutex> lock(state_->mutex);
        if (!state_->error) {
            throw std::logic_error("task has no error");
        }
        return *state_->error;
    }

    // Throws std::logic_error before completion or when the task failed.
    Value result() const {
        std::lock_guard<std::mutex> lock(state_->mutex);
        if (!state_->value) {
            throw std::logic_error("task has no result");
        }
        return *state_->value;
    }

    // One continuation per task: a second one is a programming error and
    // throws std::logic_error.
    void continueWith(Continuation continuation) {
        {
            std::lock_guard<std::mutex> lock(state_->mutex);
            if (state_->continuationTaken) {
                throw std::logic_error("task already has a continuation");
            }
            state_->continuationTaken = true;
            if (!state_->completed) {
                state_->continuation = std::move(continuation);
                return;
            }
        }
        continuation(*this);
    }

    // For callers that must block (a closing application, tests). True once
    // the task is complete, false when the time ran out first.
    bool waitFor(std::chrono::milliseconds limit) const {
        std::unique_lock<std::mutex> lock(state_->mutex);
        return state_->done.wait_for(lock, limit, [this] { return state_->completed; });
    }

private:
    friend class TaskCompletionSource<T>;

    struct State {
        std::mutex mutex;
        std::condition_variable done;
        bool completed = false;
        bool continuationTaken = false;
        std::optional<Value> value;
        std::optional<TaskError> error;
        Continuation continuation;
    };

    explicit Task(std::shared_ptr<State> state) : state_(std::move(state)) {}

    std::shared_ptr<State> state_;
};

// The producing side of one task. Move-only; dropping it uncompleted fails
// its task with the domain kAbandoned.
template <typename T>
class TaskCompletionSource {
public:
    using Value = typename Task<T>::Value;
    static constexpr char kAbandoned[] = "Task abandoned before completion";

    TaskCompletionSource() : state_(std::make_shared<State>()) {}
    TaskCompletionSource(TaskCompletionSource&&) noexcept = default;
    TaskCompletionSource& operator=(TaskCompletionSource&& other) noexcept {
        if (this != &other) {
            abandon();
            state_ = std::move(other.state_);
        }
        return *this;
    }
    TaskCompletionSource(const TaskCompletionSource&) = delete;
    TaskCompletionSource& operator=(const TaskCompletionSource&) = delete;
    ~TaskCompletionSource() { abandon(); }

    Task<T> task() const { return Task<T>(state_); }

    template <typename U = T, typename = std::enable_if_t<std::is_void_v<U>>>
    void setResult() {
        finish(Value{}, std::nullopt);
    }

    template <typename U = T, typename = std::enable_if_t<!std::is_void_v<U>>>
    void setResult(Value value) {
        finish(std::move(value), std::nullopt);
    }

    void setError(std::string domain) { finish(std::nullopt, TaskError{std::move(domain), TaskError::kCode}); }

private:
    using State = typename Task<T>::State;

    // A second completion is a programming error: it throws std::logic_error
    // and leaves the first outcome in place.
    void finish(std::optional<Value> value, std::optional<TaskError> error) {
        if (!state_) {
            throw std::logic_error("completion source was moved from");
        }
        typename Task<T>::Continuation continuation;
        {
            std::lock_guard<std::mutex> lock(state_->mutex);
            if (state_->completed) {
                throw std::logic_error("task completed twice");
            }
            state_->completed = true;
            state_->value = std::move(value);
            state_->error = std::move(error);
            continuation = std::move(state_->continuation);
            state_->done.notify_all();
        }
        if (continuation) {
            continuation(Task<T>(state_));
        }
    }

    void abandon() noexcept {
        if (!state_) {
            return;
        }
        bool pending = false;
        {
            std::lock_guard<std::mutex> lock(state_->mutex);
            pending = !state_->completed;
        }
        if (pending) {
            try {
                setError(kAbandoned);
            } catch (...) {
                // A continuation that throws has nowhere to report to here.
            }
        }
        state_.reset();
    }

    std::shared_ptr<State> state_;
};

} // namespace tidelink::base
