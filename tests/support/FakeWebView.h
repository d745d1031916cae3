/*
 * Implements the web view interface by storing each request in public fields and answering each
 * query from public fields the test sets, so nothing is loaded or run. The Events handed to
 * setEvents are kept and exposed through events(), which the test uses to fire what the engine
 * would.
 */
#pragma once

#include "ui/base/WebView.h"

#include <string>
#include <vector>

namespace orbelletest {

// Records what a controller asks of a web view; a test plays the engine's
// part by firing the events.
class FakeWebView final : public orbelle::ui::WebView {
public:
    struct Call {
        std::string body;
        orbelle::ui::ScriptArguments arguments;
    };

    void setEvents(Events events) override { events_ = std::move(events); }
    void load(const orbelle::ui::WebRequest& request) override { loads.push_back(request); }
    void loadAlternateHtml(const std::string& html, const std::string& baseUrl) override {
        alternatePages.push_back({html, baseUrl});
    }
    void reload() override { ++reloads; }
    void stopLoading() override { ++stops; }
    void goBack() override { ++backs; }
    void goForward() override { ++forwards; }
    bool canGoBack() const override { return backPossible; }
    bool canGoForward() const override { return forwardPossible; }
    bool isLoading() const override { return loading; }
    double estimatedProgress() const override { return progress; }
    std::string uri() const override { return address; }
    std::string title() const override { return pageTitle; }
    void setUserAgent(const std::string& agent) override { agents.push_back(agent); }
    // Reports the agent set most recently, or an empty string when none was set.
    std::string userAgent() const override { return agents.empty() ? std::string() : agents.back(); }
    void callFunction(const std::string& body, const orbelle::ui::ScriptArguments& arguments,
                      ScriptCompletion completion) override {
        // Every call is recorded, but a completion only when one is given, so completions can be
        // shorter than calls. Three calls where the second passes no completion leave calls at 3
        // and completions at 2, with the third call's completion at index 1.
        calls.push_back({body, arguments});
        if (completion)
            completions.push_back(std::move(completion));
    }
    void relayout() override { ++relayouts; }
    void endProcess() override { ++processEnds; }

    const Events& events() const { return events_; }

    std::vector<orbelle::ui::WebRequest> loads;
    std::vector<std::pair<std::string, std::string>> alternatePages;
    std::vector<std::string> agents;
    std::vector<Call> calls;
    // The awaited calls' completions, which the test answers.
    std::vector<ScriptCompletion> completions;
    int reloads = 0, stops = 0, backs = 0, forwards = 0, relayouts = 0, processEnds = 0;
    bool backPossible = false, forwardPossible = false, loading = false;
    double progress = 0;
    std::string address, pageTitle;

private:
    Events events_;
};

} // namespace orbelletest
