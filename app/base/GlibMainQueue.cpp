/*
 * Runs jobs posted from any thread on one GLib main context, in posting order, plus one-shot and
 * repeating timers. The shared State holds a locked deque and a timer map; a single custom drain
 * source, armed by its ready time, runs the queued jobs, while each timer is its own timeout
 * source. Timer callbacks keep only a weak_ptr to State, so a timer that fires after the queue is
 * gone removes itself. close stops new posts, drops queued jobs unrun and destroys every timer
 * source.
 */
#include "app/base/GlibMainQueue.h"

#include "app/base/AppLog.h"

#include <glib.h>

#include <deque>
#include <exception>
#include <map>
#include <mutex>
#include <thread>

namespace orbelle::app {

namespace {
constexpr char kLogTag[] = "mainq";

// Catching here keeps a throwing job from unwinding through GLib's C dispatch and from stopping
// the jobs queued after it.
void runLogged(const tidelink::base::MainQueue::Job& job) {
    try {
        job();
    } catch (const std::exception& error) {
        APPLOGE("main queue job threw: %s", error.what());
    } catch (...) {
        APPLOGE("main queue job threw a non-standard exception");
    }
}
} // namespace

struct GlibMainQueue::State {
    // The GSource must be the first member, so the GSource pointer GLib hands to dispatch can be
    // cast back to reach state.
    struct DrainSource {
        GSource source;
        State* state;
    };
    struct Timer {
        GSource* source = nullptr;
        std::shared_ptr<const Job> job;
        bool repeating = false;
    };
    struct TimerData {
        std::weak_ptr<State> state;
        TimerId id;
    };

    GMainContext* context = nullptr;
    std::thread::id owner = std::this_thread::get_id();
    GSource* drain = nullptr;

    std::mutex mutex;
    bool closed = false;
    std::deque<Job> jobs;
    TimerId nextTimer = 1;
    std::map<TimerId, Timer> timers;

    static gboolean dispatchDrain(GSource* source, GSourceFunc, gpointer) {
        State* state = reinterpret_cast<DrainSource*>(source)->state;
        // Disarms the source first; it is rearmed below only if jobs remain, and by post when the
        // queue goes from empty to one.
        g_source_set_ready_time(source, -1);
        // Only the jobs queued now: a job that posts runs its post next round,
        // so other sources get their turn.
        std::size_t budget;
        {
            std::lock_guard lock(state->mutex);
            // Example: three jobs queued and the first posts a fourth; this round runs three, the
            // fourth waits for the next round.
            budget = state->jobs.size();
        }
        while (budget-- > 0) {
            Job job;
            {
                std::lock_guard lock(state->mutex);
                if (state->jobs.empty())
                    break;
                job = std::move(state->jobs.front());
                state->jobs.pop_front();
            }
            // The job runs with the mutex released, so it may post, cancel or close without
            // deadlocking.
            runLogged(job);
        }
        std::lock_guard lock(state->mutex);
        if (!state->jobs.empty() && !state->closed)
            g_source_set_ready_time(source, 0);
        return G_SOURCE_CONTINUE;
    }

    static gboolean fireTimer(gpointer data) {
        auto* timerData = static_cast<TimerData*>(data);
        // The queue was destroyed while the source was still pending, so the timer just removes
        // itself.
        auto state = timerData->state.lock();
        if (!state)
            return G_SOURCE_REMOVE;
        std::shared_ptr<const Job> job;
        bool repeating = false;
        {
            std::lock_guard lock(state->mutex);
            auto found = state->timers.find(timerData->id);
            if (found == state->timers.end())
                return G_SOURCE_REMOVE;
            // The job is shared, not moved out, so a cancel during its run cannot destroy the
            // callable while it runs.
            job = found->second.job;
            repeating = found->second.repeating;
            if (!repeating) {
                // A one-shot drops its entry and our source reference before running; GLib keeps
                // its own reference until REMOVE is returned.
                g_source_unref(found->second.source);
                state->timers.erase(found);
            }
        }
        runLogged(*job);
        return repeating ? G_SOURCE_CONTINUE : G_SOURCE_REMOVE;
    }

    static TimerId add(const std::shared_ptr<State>& state, std::chrono::milliseconds delay, Job job, bool repeating) {
        std::lock_guard lock(state->mutex);
        if (state->closed)
            return kNoTimer;
        auto id = state->nextTimer++;
        // A negative delay is clamped to 0, so it fires on the next iteration.
        auto count = delay.count() < 0 ? 0 : delay.count();
        GSource* source = g_timeout_source_new(static_cast<guint>(count));
        // freeTimerData deletes the TimerData when GLib destroys the source, whether it fired, was
        // cancelled or was closed.
        g_source_set_callback(source, &fireTimer, new TimerData{state, id}, &freeTimerData);
        // The entry is stored before the source is attached, so a fire on the context thread
        // always finds it.
        state->timers[id] = {source, std::make_shared<const Job>(std::move(job)), repeating};
        g_source_attach(source, state->context);
        return id;
    }

    static void freeTimerData(gpointer data) { delete static_cast<TimerData*>(data); }
};

GlibMainQueue::GlibMainQueue(GMainContext* context) : state_(std::make_shared<State>()) {
    // The context is referenced for the queue's whole life and released in the destructor.
    state_->context = context ? g_main_context_ref(context) : g_main_context_ref(g_main_context_default());
    // Only dispatch is given: readiness comes solely from the ready time, never from polling or a
    // check function.
    static GSourceFuncs drainFuncs = {nullptr, nullptr, &State::dispatchDrain, nullptr, nullptr, nullptr};
    GSource* source = g_source_new(&drainFuncs, sizeof(State::DrainSource));
    reinterpret_cast<State::DrainSource*>(source)->state = state_.get();
    g_source_set_name(source, "orbelle main queue");
    // Starts disarmed, so nothing runs until the first post.
    g_source_set_ready_time(source, -1);
    g_source_attach(source, state_->context);
    state_->drain = source;
}

GlibMainQueue::~GlibMainQueue() {
    // Closing first drops the pending jobs and timers, so the drain source is destroyed with
    // nothing left for it.
    close();
    g_source_destroy(state_->drain);
    g_source_unref(state_->drain);
    g_main_context_unref(state_->context);
}

void GlibMainQueue::post(Job job) {
    std::lock_guard lock(state_->mutex);
    if (state_->closed)
        return;
    state_->jobs.push_back(std::move(job));
    // Arms the drain only when the queue goes from empty to one; with jobs already waiting, it is
    // already armed or dispatch rearms it.
    if (state_->jobs.size() == 1)
        g_source_set_ready_time(state_->drain, 0);
}


GlibMainQueue::TimerId GlibMainQueue::postAfter(std::chrono::milliseconds delay, Job job) {
    return State::add(state_, delay, std::move(job), false);
}

GlibMainQueue::TimerId GlibMainQueue::postEvery(std::chrono::milliseconds interval, Job job) {
    return State::add(state_, interval, std::move(job), true);
}

void GlibMainQueue::cancel(TimerId id) {
    GSource* source = nullptr;
    {
        std::lock_guard lock(state_->mutex);
        // An unknown id, or a one-shot that already fired, is not in the map, so the call does
        // nothing.
        auto found = state_->timers.find(id);
        if (found == state_->timers.end())
            return;
        source = found->second.source;
        state_->timers.erase(found);
    }
    // The source is destroyed outside the lock, as in close.
    g_source_destroy(source);
    g_source_unref(source);
}

// The owner is the thread that built the queue, which the queue expects to be the one iterating
// its context.
bool GlibMainQueue::isCurrent() const { return std::this_thread::get_id() == state_->owner; }

void GlibMainQueue::close() {
    std::map<TimerId, State::Timer> timers;
    // Jobs and timers are swapped out under the lock but destroyed after it is released, so a
    // job's destructor that posts or cancels does not lock the mutex a second time.
    std::deque<Job> jobs;
    {
        std::lock_guard lock(state_->mutex);
        state_->closed = true;
        timers.swap(state_->timers);
        jobs.swap(state_->jobs);
    }
    for (auto& [id, timer] : timers) {
        g_source_destroy(timer.source);
        g_source_unref(timer.source);
    }
}

} // namespace orbelle::app
