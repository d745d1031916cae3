#pragma once

namespace orbelle::app {

// Keeps the session from going idle (screen blank, lock) while the
// application is in front. Both calls may repeat: inhibit while inhibited
// and uninhibit while not inhibited do nothing. Main thread only.
class IdleInhibitor {
public:
    virtual ~IdleInhibitor() = default;
    virtual void inhibit() = 0;
    virtual void uninhibit() = 0;
};

} // namespace orbelle::app
