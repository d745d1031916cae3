/*
 * Follows logind's PrepareForSleep signal on the system bus and keeps a "delay" sleep inhibitor as
 * an open file descriptor. The constructor requests the system bus asynchronously. When the bus
 * arrives, the callback subscribes to the signal and asks for an inhibitor. Each signal goes to
 * the handler, and after waking an inhibitor is asked for again. Every asynchronous reply reaches
 * State only through a heap weak_ptr, and State's destructor cancels pending calls, unsubscribes,
 * closes the descriptor and releases the bus.
 */
#include "ui/gtk/LogindSleepWatch.h"

#include "app/base/AppLog.h"
#include "sdk/cpp/base/Logger.h"

#include <gio/gio.h>
#include <gio/gunixfdlist.h>
#include <unistd.h>

namespace orbelle::ui::gtk {
namespace {
constexpr char kLogTag[] = "logind";
constexpr char kName[] = "org.freedesktop.login1";
constexpr char kPath[] = "/org/freedesktop/login1";
constexpr char kInterface[] = "org.freedesktop.login1.Manager";
constexpr int kCallTimeoutMs = 5000;
} // namespace

// Callbacks hold the state weakly through a heap-allocated weak_ptr, so a
// reply that arrives after the watch went away finds nothing.
struct LogindSleepWatch::State {
    Handler handler;
    // Lets the signal callback, which holds only a raw State pointer, hand takeDelay a weak
    // reference.
    std::weak_ptr<State> self;
    GCancellable* cancellable = g_cancellable_new();
    GDBusConnection* bus = nullptr;
    guint subscription = 0;
    int delayFd = -1;
    // True while an Inhibit call is pending, so a second call is not sent.
    bool asking = false;

    ~State() {
        // Cancelling first makes pending replies finish with CANCELLED instead of touching this
        // State.
        g_cancellable_cancel(cancellable);
        if (bus && subscription) {
            g_dbus_connection_signal_unsubscribe(bus, subscription);
        }
        if (delayFd >= 0) {
            close(delayFd);
        }
        if (bus) {
            g_object_unref(bus);
        }
        g_object_unref(cancellable);
    }

    void takeDelay(std::weak_ptr<State> self) {
        // Does nothing without a bus, while a descriptor is already held, or while a call is in
        // flight.
        if (!bus || delayFd >= 0 || asking) {
            return;
        }
        asking = true;
        // Freed by the unique_ptr in the reply callback, once for each call.
        auto* weak = new std::weak_ptr<State>(std::move(self));
        g_dbus_connection_call_with_unix_fd_list(
            bus, kName, kPath, kInterface, "Inhibit",
            g_variant_new("(ssss)", "sleep", "Orbelle", "Stop casting before the machine sleeps", "delay"),
            G_VARIANT_TYPE("(h)"), G_DBUS_CALL_FLAGS_NO_AUTO_START, kCallTimeoutMs, nullptr, cancellable,
            [](GObject* source, GAsyncResult* result, gpointer data) {
                std::unique_ptr<std::weak_ptr<State>> weak(static_cast<std::weak_ptr<State>*>(data));
                GUnixFDList* fds = nullptr;
                GError* error = nullptr;
                GVariant* reply = g_dbus_connection_call_with_unix_fd_list_finish(G_DBUS_CONNECTION(source), &fds,
                                                                                 result, &error);
                auto state = weak->lock();
                if (!reply) {
                    // On cancellation the State is being destroyed and is left alone. On any other
                    // failure, asking is cleared so a later wake can try again.
                    if (state && !g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED)) {
                        state->asking = false;
                        TPLOGD("no sleep inhibitor: %s", error->message);
                    }
                    g_clear_error(&error);
                    return;
                }
                gint32 index = -1;
                // The reply carries an index into the descriptor list, not the descriptor itself.
                // g_unix_fd_list_get returns a duplicate, so the list can be released afterwards.
                g_variant_get(reply, "(h)", &index);
                int fd = fds ? g_unix_fd_list_get(fds, index, nullptr) : -1;
                g_variant_unref(reply);
                if (fds) {
                    g_object_unref(fds);
                }
                // With the watch gone, the descriptor is closed so the inhibitor is not left held.
                if (!state) {
                    if (fd >= 0) {
                        close(fd);
                    }
                    return;
                }
                state->asking = false;
                state->delayFd = fd;
            },
            weak);
    }
};

LogindSleepWatch::LogindSleepWatch(Handler handler) : state_(std::make_shared<State>()) {
    state_->handler = std::move(handler);
    state_->self = state_;
    auto* weak = new std::weak_ptr<State>(state_);
    g_bus_get(
        G_BUS_TYPE_SYSTEM, state_->cancellable,
        [](GObject*, GAsyncResult* result, gpointer data) {
            std::unique_ptr<std::weak_ptr<State>> weak(static_cast<std::weak_ptr<State>*>(data));
            GError* error = nullptr;
            GDBusConnection* bus = g_bus_get_finish(result, &error);
            auto state = weak->lock();
            if (!bus) {
                if (state && !g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED)) {
                    TPLOGD("no system bus, no sleep notices: %s", error->message);
                }
                g_clear_error(&error);
                return;
            }
            // The watch went away while the bus was being fetched, so its reference is dropped.
            if (!state) {
                g_object_unref(bus);
                return;
            }
            state->bus = bus;
            state->subscription = g_dbus_connection_signal_subscribe(
                bus, kName, kInterface, "PrepareForSleep", kPath, nullptr, G_DBUS_SIGNAL_FLAGS_NONE,
                [](GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*, GVariant* parameters,
                   gpointer self) {
                    // The raw State pointer stays valid because ~State unsubscribes before State
                    // is freed.
                    auto* watch = static_cast<State*>(self);
                    if (!g_variant_is_of_type(parameters, G_VARIANT_TYPE("(b)"))) {
                        return;
                    }
                    gboolean sleeping = FALSE;
                    g_variant_get(parameters, "(b)", &sleeping);
                    APPLOGI("logind: %s", sleeping ? "prepare for sleep" : "woke up");
                    if (watch->handler) {
                        watch->handler(sleeping != FALSE);
                    }
                    // The inhibitor was released for sleep, so a new one is taken after waking.
                    if (!sleeping) {
                        watch->takeDelay(watch->self);
                    }
                },
                state.get(), nullptr);
            state->takeDelay(state);
        },
        weak);
}

LogindSleepWatch::~LogindSleepWatch() = default;

void LogindSleepWatch::releaseDelay() {
    // Closing the descriptor lets a pending sleep go on. Resetting it to -1 lets takeDelay ask
    // again after waking.
    if (state_->delayFd >= 0) {
        close(state_->delayFd);
        state_->delayFd = -1;
    }
}

bool LogindSleepWatch::holdsDelay() const {
    return state_->delayFd >= 0;
}

} // namespace orbelle::ui::gtk
