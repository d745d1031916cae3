#pragma once

// The browser screen as the other screens and the application core reach
// it, for their tests: an address field, a page title, the addresses it was
// asked to open, whether a TV plays media. Every call that changes
// something is kept in order as a text (in `calls`, and in the test's
// journal when given one, among its other fakes' calls).

#include "support/CallLog.h"
#include "app/base/BrowserScreen.h"

#include <string>
#include <utility>
#include <vector>

namespace orbelletest {

class FakeBrowserScreen final : public orbelle::app::BrowserScreen {
public:
    using Journal = CallLog::Journal;

    FakeBrowserScreen() = default;
    explicit FakeBrowserScreen(Journal journal) : log_(std::move(journal)) {}

    std::string addressText() const override { return address; }
    void setAddressText(const std::string& text) override {
        address = text;
        record("address " + text);
    }
    void go() override {
        opened.push_back(address);
        record("go");
    }
    void goHome() override { record("go home"); }
    void stop() override { record("stop"); }
    std::string pageTitle() const override { return title; }
    bool mayHaveMediaLoaded() const override { return mediaLoaded; }
    void didEnterBackground() override { record("did enter background"); }
    void castStoppedInBackground() override { record("cast stopped in background"); }

    std::string address;
    std::string title;
    bool mediaLoaded = false;
    // What the field held at each go.
    std::vector<std::string> opened;

    const std::vector<std::string>& calls() const { return log_.calls(); }
    void clearCalls() { log_.clear(); }

private:
    void record(const std::string& call) { log_.add(call); }

    CallLog log_;
};

} // namespace orbelletest
