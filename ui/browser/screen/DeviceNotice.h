#pragma once

// The notice over the browser that the desktop user agent is on, or the
// power saver (dialog 116): shown while the browser is on top, once until
// it is answered; "Open Settings" opens the program's settings. Main
// thread only.

#include <functional>
#include <memory>

namespace orbelle::app {
class AppSettings;
class Navigator;
} // namespace orbelle::app

namespace orbelle::ui {

class AlertPresenter;

class DeviceNotice {
public:
    static constexpr int kTag = 116;

    struct Hooks {
        // None before the window exists.
        std::function<app::Navigator*()> navigator;
        std::function<bool()> lowPowerMode;
    };

    DeviceNotice(app::AppSettings& settings, AlertPresenter& alerts, Hooks hooks);
    ~DeviceNotice();
    DeviceNotice(const DeviceNotice&) = delete;
    DeviceNotice& operator=(const DeviceNotice&) = delete;

    // Shows the notice that applies, unless one is on screen.
    void check();

private:
    app::AppSettings& settings_;
    AlertPresenter& alerts_;
    Hooks hooks_;
    bool showing_ = false;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

} // namespace orbelle::ui
