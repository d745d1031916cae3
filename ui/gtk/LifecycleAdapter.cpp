#include "ui/gtk/LifecycleAdapter.h"

#include "app/base/AppLog.h"
#include "ui/gtk/MainWindow.h"

#include <gtkmm/application.h>

namespace orbelle::ui::gtk {
namespace {
constexpr char kLogTag[] = "lifecycle";
}

LifecycleAdapter::LifecycleAdapter(Gtk::Application& application, MainWindow& window, app::Lifecycle& lifecycle,
                                   std::function<void()> quit)
    : application_(application),
      window_(window),
      lifecycle_(lifecycle),
      quit_(std::move(quit)),
      sleepWatch_([this](bool sleeping) { prepareForSleep(sleeping); }) {
    // Held for the adapter's life: the program ends only by its one shutdown
    // path, never because a closed window let the last hold go.
    application_.hold();
    lifecycle_.setBackgroundTask(this);
    window_.setCloseHandler([this] { return onCloseRequest(); });
}

LifecycleAdapter::~LifecycleAdapter() {
    window_.setCloseHandler({});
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
        APPLOGI("window closed with a video on the TV: the application keeps running");
        hidden_ = true;
        // Destroyed, never hidden and kept: a hidden toplevel among GTK's
        // windows crashes the program when a screen reader asks for one
        // past the shown ones. The return makes it again.
        window_.closeWindow();
    } else {
        APPLOGI("window closed: quitting");
        quit_();
    }
    return true;  // handled: the process ends, or the window went for its return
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
