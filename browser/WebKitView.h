#pragma once

// One WebKitWebView behind the plain WebView interface: owns the widget,
// turns its signals into WebView events (one trampoline per signal) and
// disconnects them when it goes. Main thread only.

#include "ui/base/WebView.h"

#include <functional>
#include <memory>
#include <string>

struct _GtkEventController;
struct _GtkWidget;
struct _WebKitWebView;

namespace Gtk {
class Widget;
}

namespace orbelle::browser {

class WebKitSession;

class WebKitView final : public ui::WebView {
public:
    // Takes the floating (or a full) reference of a new WebKitWebView.
    // With its session (which outlives it), the view's own navigations
    // wait until the caches match the agent.
    explicit WebKitView(_GtkWidget* view, WebKitSession* session = nullptr);
    ~WebKitView() override;
    WebKitView(const WebKitView&) = delete;
    WebKitView& operator=(const WebKitView&) = delete;

    _WebKitWebView* webView() const;
    // The view as a gtkmm widget (owned by this object).
    Gtk::Widget& widget();

    void setEvents(Events events) override;
    void load(const ui::WebRequest& request) override;
    void loadAlternateHtml(const std::string& html, const std::string& baseUrl) override;
    void reload() override;
    void stopLoading() override;
    void goBack() override;
    void goForward() override;
    bool canGoBack() const override;
    bool canGoForward() const override;
    bool isLoading() const override;
    double estimatedProgress() const override;
    std::string uri() const override;
    std::string title() const override;
    void setUserAgent(const std::string& agent) override;
    std::string userAgent() const override;
    void callFunction(const std::string& body, const ui::ScriptArguments& arguments,
                      ScriptCompletion completion = {}) override;
    void relayout() override;
    void endProcess() override;

private:
    struct Trampolines;

    // Runs `step` now or once the session's caches match the agent,
    // unless stopLoading came in between.
    void navigate(std::function<void()> step);

    _GtkWidget* view_ = nullptr;
    // Sees the user's presses on the view; the view owns it.
    _GtkEventController* input_ = nullptr;
    WebKitSession* session_ = nullptr;
    // Counts stopLoading calls: a navigation still waiting is dropped.
    unsigned stops_ = 0;
    Gtk::Widget* wrapper_ = nullptr;
    Events events_;
    // The load that is running failed (its end is no finished navigation).
    bool loadFailed_ = false;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

} // namespace orbelle::browser
