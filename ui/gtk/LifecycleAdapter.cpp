#include "ui/gtk/LifecycleAdapter.h"

#include "app/base/AppLog.h"

#include <gtkmm/application.h>
#include <gtkmm/window.h>

namespace orbelle::ui::gtk {
namespace {
constexpr char kLogTag[] = "lifecycle";
}

LifecycleAdapter::LifecycleAdapter(Gtk::Application& application, Gtk::Window& window, app::Lifecycle& lifecycle,
                                   std::function<void()> quit)
    : application_(application),
      window_(window),
      lifecycle_(lifecycle),
      quit_(std::move(quit)),
      sleepWatch_([this](bool sleeping) { prepareForSleep(sleeping); }) {
    // Held for the adapter's life: the program ends only by its one shutdown
    // path, never because a hidden window let the last hold go.
    application_.hold();
    lifecycle_.setBackgroundTask(this);
    closeRequest_ = window_.signal_close_request().connect([this] { return onCloseRequest(); }, false);
}

LifecycleAdapter::~LifecycleAdapter() {
    closeRequest_.disconnect();
    lifecycle_.setBackgroundTask(nullptr);
    application_.release();
}

void LifecycleAdapter::activated() {
    if (lifecycle_.inBackground() && !asleep_) {
        APPLOGI("activated while in the background: back in front");
        toFront();
        return;
    }
    window_.present();
}

bool LifecycleAdapter::onCloseRequest() {
    if (lifecycle_.inBackground()) {
        return true;
    }
    if (lifecycle_.didEnterBackground()) {
        APPLOGI("window closed with a video on the TV: hidden, the application keeps running");
        hidden_ = true;
        window_.set_visible(false);
    } else {
        APPLOGI("window closed: quitting");
        quit_();
    }
    return true;  // the window is never destroyed: the shutdown path ends the process
}

void LifecycleAdapter::prepareForSleep(bool sleeping) {
    if (sleeping) {
        asleep_ = true;
        if (!lifecycle_.inBackground()) {
            backgroundForSleep_ = true;
            lifecycle_.didEnterBackground();
        }
        sleepWatch_.releaseDelay();
        return;
    }
    asleep_ = false;
    if (backgroundForSleep_) {
        backgroundForSleep_ = false;
        toFront();
    }
}

void LifecycleAdapter::toFront() {
    hidden_ = false;
    window_.present();
    lifecycle_.willEnterForeground();
    lifecycle_.didBecomeActive();
}

void LifecycleAdapter::begin() {}

void LifecycleAdapter::end() {
    if (hidden_ && lifecycle_.inBackground()) {
        APPLOGI("background task ended with the window closed: quitting");
        quit_();
    }
}

std::chrono::duration<double> LifecycleAdapter::timeRemaining() const {
    if (asleep_) {
        return std::chrono::duration<double>::zero();
    }
    return app::Lifecycle::kUnlimited;
}

} // namespace orbelle::ui::gtk
