#pragma once

// The window side of the launch for tests without a display: records the
// launch's calls, answers a fake navigator and a recording idle inhibitor.

#include "app/shell/AppDelegate.h"
#include "app/base/IdleInhibitor.h"
#include "support/FakeNavigator.h"

#include <functional>
#include <string>
#include <vector>

namespace orbelletest {

class FakeAppShell final : public orbelle::app::AppDelegate::Shell {
public:
    struct Inhibitor final : orbelle::app::IdleInhibitor {
        void inhibit() override { inhibited = true; }
        void uninhibit() override { inhibited = false; }
        bool inhibited = false;
    };

    void createWindow() override { calls.push_back("createWindow"); }
    void setupTheme() override { calls.push_back("setupTheme"); }
    orbelle::app::Navigator& openMainWindow() override {
        calls.push_back("openMainWindow");
        if (opening)
            opening();
        return navigator;
    }
    orbelle::app::IdleInhibitor& idleInhibitor() override { return inhibitor; }

    std::vector<std::string> calls;
    // What the window makes as it opens (the browser screen).
    std::function<void()> opening;
    FakeNavigator navigator;
    Inhibitor inhibitor;
};

} // namespace orbelletest
