#pragma once

// A web view as the screen controllers see it: plain C++, no toolkit and no
// engine header. browser/WebKitView implements it; controller tests use a
// fake. Main thread only; every event runs on the main thread.

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <variant>

namespace orbelle::ui {

// Why a load ended without a page. `domain` is the error domain's name as
// the engine spells it ("WebKitNetworkError", "g-io-error-quark", ...).
struct LoadError {
    std::string domain;
    int code = 0;
    std::string description;
    // Empty when the engine named none.
    std::string failingUrl;
};

struct WebRequest {
    std::string url;
    // Sent as "Referer" when not empty.
    std::string referer;
};

// A navigation or response the view waits on. Answered exactly once: the
// first answer counts, later ones do nothing, and one that is dropped
// unanswered allows ("use").
class PolicyDecision {
public:
    enum class Answer { Use, Ignore };
    using Answerer = std::function<void(Answer)>;

    PolicyDecision() = default;
    explicit PolicyDecision(Answerer answerer) : answerer_(std::move(answerer)) {}
    ~PolicyDecision() { answer(Answer::Use); }
    PolicyDecision(PolicyDecision&& other) noexcept : answerer_(std::move(other.answerer_)) { other.answerer_ = {}; }
    PolicyDecision& operator=(PolicyDecision&& other) noexcept {
        if (this != &other) {
            answer(Answer::Use);
            answerer_ = std::move(other.answerer_);
            other.answerer_ = {};
        }
        return *this;
    }
    PolicyDecision(const PolicyDecision&) = delete;
    PolicyDecision& operator=(const PolicyDecision&) = delete;

    void use() { answer(Answer::Use); }
    void ignore() { answer(Answer::Ignore); }
    bool answered() const { return !answerer_; }

private:
    void answer(Answer value) {
        if (!answerer_)
            return;
        Answerer answerer = std::move(answerer_);
        answerer_ = {};
        answerer(value);
    }

    Answerer answerer_;
};

// How a navigation started, as the engine tells it.
enum class NavigationType { LinkClicked, FormSubmitted, BackForward, Reload, FormResubmitted, Other };

// What a navigation decision is about.
struct NavigationAction {
    std::string url;
    // The view's own address when the navigation started.
    std::string sourceUrl;
    bool userGesture = false;
    // Asked to open in a new window (target "_blank", window.open).
    bool newWindow = false;
    NavigationType type = NavigationType::Other;
    // A server redirect of an earlier action (which keeps its type).
    bool isRedirect = false;
    // The request's "Referer" header; empty when it has none.
    std::string referer;
    // The action comes from the pop-up view, not the main one.
    bool fromPopup = false;
};

struct NavigationResponse {
    std::string url;
    std::string mimeType;
    int statusCode = 0;
    bool mainFrame = true;
    // The engine can show this type of content.
    bool mimeTypeSupported = true;
};

// A value handed to a script function as an argument.
using ScriptArgument = std::variant<std::string, double, bool>;
using ScriptArguments = std::map<std::string, ScriptArgument>;

class WebView {
public:
    // Each handler may be empty. The page-scripts work adds its message
    // event beside these.
    struct Events {
        // The view started or stopped loading.
        std::function<void(bool loading)> loadingChanged;
        // The view's address changed (not on a reload of the same address).
        std::function<void()> uriChanged;
        std::function<void()> titleChanged;
        std::function<void(double progress)> progressChanged;
        // A load ended without a page; the engine shows no page of its own.
        std::function<void(const LoadError&)> loadFailed;
        std::function<void()> loadFinished;
        // Unanswered decisions allow.
        std::function<void(const NavigationAction&, PolicyDecision)> navigationPolicy;
        std::function<void(const NavigationResponse&, PolicyDecision)> responsePolicy;
        // A page element entered or left full screen.
        std::function<void(bool fullScreen)> fullScreenChanged;
        // The page opens a window: the view to load it in (kept alive by
        // the handler's side), or none to refuse it.
        std::function<WebView*(const NavigationAction&)> createWebView;
        // The page closed this view (window.close).
        std::function<void()> closed;
        // The user pressed a key or a button, or touched the view: a gesture
        // the page may act on.
        std::function<void()> userInput;
    };
    // The result's JSON text, or the error's message.
    struct ScriptResult {
        bool ok = false;
        std::string value;
    };
    using ScriptCompletion = std::function<void(const ScriptResult&)>;

    virtual ~WebView() = default;

    // Replaces the handlers.
    virtual void setEvents(Events events) = 0;

    virtual void load(const WebRequest& request) = 0;
    // Shows `html` as if it came from `baseUrl` (error pages).
    virtual void loadAlternateHtml(const std::string& html, const std::string& baseUrl) = 0;
    virtual void reload() = 0;
    virtual void stopLoading() = 0;
    virtual void goBack() = 0;
    virtual void goForward() = 0;

    virtual bool canGoBack() const = 0;
    virtual bool canGoForward() const = 0;
    virtual bool isLoading() const = 0;
    virtual double estimatedProgress() const = 0;
    // Empty when the view has none.
    virtual std::string uri() const = 0;
    virtual std::string title() const = 0;

    // The agent of this view and of every view sharing its settings.
    virtual void setUserAgent(const std::string& agent) = 0;
    virtual std::string userAgent() const = 0;

    // Runs `body` as the body of a function whose parameters are the
    // argument names; the values are passed, never pasted into the text.
    // The completion may be empty (result not awaited).
    virtual void callFunction(const std::string& body, const ScriptArguments& arguments,
                              ScriptCompletion completion = {}) = 0;
    // Lays the view out again.
    virtual void relayout() = 0;
    // Ends the web process the page runs in, and every page it holds.
    virtual void endProcess() = 0;
};

} // namespace orbelle::ui
