#pragma once

// The window's navigator for the screens' tests: showing a page makes it
// the top page, as the window does; the top page is also the test's to
// set. Every call is kept in order as a text (in `calls()`, and in the
// test's journal when given one, among its other fakes' calls).

#include "support/CallLog.h"
#include "app/base/Navigator.h"

#include <string>
#include <utility>
#include <vector>

namespace orbelletest {

class FakeNavigator final : public orbelle::app::Navigator {
public:
    using Journal = CallLog::Journal;

    FakeNavigator() = default;
    explicit FakeNavigator(Journal journal) : log_(std::move(journal)) {}

    void show(orbelle::app::Page page) override {
        shown.push_back(page);
        topPage = page;
        record("show " + name(page));
    }
    orbelle::app::Page top() const override { return topPage; }
    void toggleMenu() override {
        ++toggles;
        record("toggle menu");
    }
    void closeMenu(bool animated) override {
        closes.push_back(animated);
        record(animated ? "close menu animated" : "close menu");
    }
    void presentIntro() override {
        ++intros;
        record("present intro");
    }
    void tell(const std::string& title, const std::string& message) override {
        record("tell " + title + ": " + message);
    }

    static std::string name(orbelle::app::Page page) {
        using orbelle::app::Page;
        switch (page) {
        case Page::Browser:
            return "browser";
        case Page::Settings:
            return "settings";
        case Page::Bookmarks:
            return "bookmarks";
        case Page::LocalMedia:
            return "local-media";
        case Page::About:
            return "about";
        case Page::RelatedApps:
            return "related-apps";
        }
        return "?";
    }

    std::vector<orbelle::app::Page> shown;
    orbelle::app::Page topPage = orbelle::app::Page::Browser;
    int toggles = 0;
    int intros = 0;
    // Whether each close was animated.
    std::vector<bool> closes;

    const std::vector<std::string>& calls() const { return log_.calls(); }
    void clearCalls() { log_.clear(); }

private:
    void record(const std::string& call) { log_.add(call); }

    CallLog log_;
};

} // namespace orbelletest
