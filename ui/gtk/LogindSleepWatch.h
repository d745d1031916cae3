#pragma once

#include <functional>
#include <memory>

namespace orbelle::ui::gtk {

// Follows logind's PrepareForSleep on the system bus and holds a "delay"
// sleep inhibitor, so the application can leave the front before the
// machine sleeps. Without a system bus or logind it does nothing. Main
// thread (the default GLib main context).
class LogindSleepWatch {
public:
    // true: the machine is about to sleep; false: it woke up.
    using Handler = std::function<void(bool sleeping)>;

    explicit LogindSleepWatch(Handler handler);
    ~LogindSleepWatch();
    LogindSleepWatch(const LogindSleepWatch&) = delete;
    LogindSleepWatch& operator=(const LogindSleepWatch&) = delete;

    // Lets a pending sleep go on (closes the delay inhibitor).
    void releaseDelay();
    bool holdsDelay() const;

private:
    struct State;
    std::shared_ptr<State> state_;
};

} // namespace orbelle::ui::gtk
