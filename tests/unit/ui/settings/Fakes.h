/*
 * Test doubles stand in for the settings screen's view and the services it drives, so a test can
 * run the screen without the real implementations. The view fake keeps its own call log and the
 * latest value of each control. The other fakes append to an Events list that the test owns and
 * passes by reference, so that list must outlive them. The asynchronous services store their
 * callbacks instead of running them, which lets the test decide when progress, completion or
 * errors arrive and check the state before and after.
 */
#pragma once

// Fakes for the settings screen and the side menu: each records what it was
// asked into one shared list of events, so a test sees the order.

#include "app/base/AppSettings.h"
#include "app/base/IdleInhibitor.h"
#include "app/desktop/MailComposer.h"
#include "support/FakeBrowserScreen.h"
#include "support/FakeNavigator.h"
#include "ui/settings/AdBlockLists.h"
#include "ui/settings/SettingsView.h"
#include "ui/base/WebsiteData.h"

#include <optional>
#include <string>
#include <vector>

namespace orbelletest {

using Events = std::vector<std::string>;

// Gives each switch a short label for the call log. For example, Adblock turned on is logged as
// "switch adblock on", and a value outside the listed cases yields "?".
inline const char* switchName(orbelle::ui::SettingsSwitch which) {
    using orbelle::ui::SettingsSwitch;
    switch (which) {
    case SettingsSwitch::Gai:
        return "gai";
    case SettingsSwitch::Autolock:
        return "autolock";
    case SettingsSwitch::Autoconnect:
        return "autoconnect";
    case SettingsSwitch::Adblock:
        return "adblock";
    case SettingsSwitch::Playbar:
        return "playbar";
    case SettingsSwitch::FakeUserAgent:
        return "fakeUA";
    }
    return "?";
}

// Logs into its own calls list rather than the shared Events, and keeps the last value given to
// each control for assertions.
class FakeSettingsView : public orbelle::ui::SettingsView {
public:
    void setSwitch(orbelle::ui::SettingsSwitch which, bool on) override {
        calls.push_back(std::string("switch ") + switchName(which) + (on ? " on" : " off"));
        // The array is indexed by the switch's underlying value, so its length must cover every
        // switch passed in.
        switches[static_cast<size_t>(which)] = on;
    }
    void selectIntervalSegment(int value) override {
        calls.push_back("segment " + std::to_string(value));
        segment = value;
    }
    void setHomepageText(const std::string& text) override {
        calls.push_back("homepage " + text);
        homepage = text;
    }
    // Returns whatever was last set, so a test can simulate typing into the homepage field by
    // assigning homepage directly.
    std::string homepageText() const override { return homepage; }
    void beginHomepageEditing() override { calls.push_back("begin editing"); }
    void endHomepageEditing() override { calls.push_back("end editing"); }
    void setVersionText(const std::string& text) override {
        calls.push_back("version " + text);
        version = text;
    }
    void setSyncFolderText(const std::string& text) override {
        calls.push_back("sync folder " + text);
        syncFolder = text;
    }
    // Only state is kept here, with no calls entry, so tests check busy titles and progress by
    // value, not by order.
    void setButtonBusy(orbelle::ui::SettingsButton which, std::optional<std::string> busyTitle) override {
        busy[static_cast<size_t>(which)] = busyTitle;
    }
    void setUpdateProgress(std::optional<double> fraction) override { progress = fraction; }

    std::vector<std::string> calls;
    bool switches[6] = {};
    std::optional<int> segment;
    std::string homepage;
    std::string version;
    std::string syncFolder;
    std::optional<std::string> busy[3];
    std::optional<double> progress;
};

// Records each call with what "adblocker" held at that moment.
class FakeAdBlockLists : public orbelle::ui::AdBlockLists {
public:
    FakeAdBlockLists(Events& events, orbelle::app::AppSettings& settings) : events_(events), settings_(settings) {}
    // The logged setting shows whether the screen saved "adblocker" before or after asking for the
    // lists to load.
    void loadAll() override { events_.push_back("loadAll adblocker=" + settings_.text("adblocker")); }
    void unloadAll() override { events_.push_back("unloadAll adblocker=" + settings_.text("adblocker")); }
    void checkForUpdates(Progress progress, Done done) override {
        events_.push_back("checkForUpdates");
        // Both callbacks are kept uncalled, and the test invokes progress and done later to
        // simulate the update run.
        this->progress = std::move(progress);
        this->done = std::move(done);
    }
    Progress progress;
    Done done;

private:
    Events& events_;
    orbelle::app::AppSettings& settings_;
};

class FakeWebsiteData : public orbelle::ui::WebsiteData {
public:
    explicit FakeWebsiteData(Events& events) : events_(events) {}
    void clear(Kind kind, Completion completion) override {
        // Any kind other than Cache or CookiesAndData is logged as "all".
        events_.push_back(std::string("clear ") + (kind == Kind::Cache            ? "cache"
                                                   : kind == Kind::CookiesAndData ? "cookies"
                                                                                  : "all"));
        pending = std::move(completion);
    }
    // Completes the clearing in flight.
    void finish(std::optional<std::string> error = std::nullopt) {
        // Pending is emptied before the callback runs, so a completion that starts another clear
        // keeps its new pending callback.
        Completion completion = std::move(pending);
        pending = nullptr;
        completion(std::move(error));
    }
    Completion pending;

private:
    Events& events_;
};

class FakeIdleInhibitor : public orbelle::app::IdleInhibitor {
public:
    explicit FakeIdleInhibitor(Events& events) : events_(events) {}
    void inhibit() override { events_.push_back("inhibit"); }
    void uninhibit() override { events_.push_back("uninhibit"); }

private:
    Events& events_;
};

class FakeMailComposer : public orbelle::app::MailComposer {
public:
    explicit FakeMailComposer(Events& events) : events_(events) {}
    // Tests set canSend to false to drive the screen down its no-mail path.
    bool canSendMail() const override { return canSend; }
    void compose(const orbelle::app::MailMessage& message, Completion completion) override {
        events_.push_back("compose");
        composed.push_back(message);
        // The completion is held, not called, and the test invokes pending to finish the compose.
        pending = std::move(completion);
    }
    bool canSend = true;
    std::vector<orbelle::app::MailMessage> composed;
    Completion pending;

private:
    Events& events_;
};

} // namespace orbelletest
