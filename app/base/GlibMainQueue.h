#pragma once

#include "sdk/cpp/base/MainQueue.h"

#include <memory>

struct _GMainContext;

namespace orbelle::app {

// The main queue on a GLib main context: one locked deque drained by one
// GLib source, so posts from any thread run strictly in order (separate
// idle sources would not be FIFO). Timers are GLib timeout sources. Made
// and destroyed on the thread that iterates the context.
class GlibMainQueue final : public tidelink::base::MainQueue {
public:
    // nullptr: the default main context (the one Gtk::Application runs).
    explicit GlibMainQueue(_GMainContext* context = nullptr);
    ~GlibMainQueue() override;
    GlibMainQueue(const GlibMainQueue&) = delete;
    GlibMainQueue& operator=(const GlibMainQueue&) = delete;

    void post(Job job) override;
    TimerId postAfter(std::chrono::milliseconds delay, Job job) override;
    TimerId postEvery(std::chrono::milliseconds interval, Job job) override;
    void cancel(TimerId id) override;
    bool isCurrent() const override;
    void close() override;

private:
    struct State;
    std::shared_ptr<State> state_;
};

} // namespace orbelle::app
