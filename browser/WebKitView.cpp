/*
 * Wraps one WebKitWebView: it holds the widget's reference and a gtkmm wrapper, and forwards the
 * widget's signals through static trampolines to the Events its owner sets. Every navigation goes
 * through the session's cache check. Each handler is connected with `this` as data, and the
 * destructor disconnects them by that data before releasing the widget. Queued navigations and
 * script calls hold a weak pointer to alive_, which the destructor sets to false, so their
 * callbacks do nothing once the view is gone. Policy decisions are referenced and handed to the
 * owner as a one-shot answer.
 */
#include "browser/WebKitView.h"

#include "browser/WebKitSession.h"

#include <gtkmm/widget.h>
#include <webkit/webkit.h>

#include <type_traits>
#include <variant>

namespace orbelle::browser {

// Static functions with C signatures for g_signal_connect; each recovers the view from the data
// pointer and calls the matching handler in events_ only when it is set.
struct WebKitView::Trampolines {
    static WebKitView& self(gpointer data) { return *static_cast<WebKitView*>(data); }

    static void loadChanged(WebKitWebView*, WebKitLoadEvent event, gpointer data) {
        WebKitView& view = self(data);
        if (event == WEBKIT_LOAD_STARTED) {
            // Each new load clears the flag, so a failure of an earlier load does not hide the
            // finish of this one.
            view.loadFailed_ = false;
        } else if (event == WEBKIT_LOAD_FINISHED && !view.loadFailed_ && view.events_.loadFinished) {
            view.events_.loadFinished();
        }
    }

    static gboolean loadFailed(WebKitWebView*, WebKitLoadEvent, const char* failingUri, GError* error,
                               gpointer data) {
        WebKitView& view = self(data);
        // Set before the handler runs so the LOAD_FINISHED that follows is not reported.
        view.loadFailed_ = true;
        if (view.events_.loadFailed) {
            // Error domain, code, message and failing address are copied, with null strings turned
            // into empty ones.
            view.events_.loadFailed({g_quark_to_string(error->domain), error->code, error->message ? error->message : "",
                                     failingUri ? failingUri : ""});
        }
        // Never the engine's own error page.
        return TRUE;
    }

    static void notifyLoading(GObject*, GParamSpec*, gpointer data) {
        WebKitView& view = self(data);
        if (view.events_.loadingChanged)
            view.events_.loadingChanged(view.isLoading());
    }

    static void notifyUri(GObject*, GParamSpec*, gpointer data) {
        WebKitView& view = self(data);
        if (view.events_.uriChanged)
            view.events_.uriChanged();
    }

    static void notifyTitle(GObject*, GParamSpec*, gpointer data) {
        WebKitView& view = self(data);
        if (view.events_.titleChanged)
            view.events_.titleChanged();
    }

    static void notifyProgress(GObject*, GParamSpec*, gpointer data) {
        WebKitView& view = self(data);
        if (view.events_.progressChanged)
            view.events_.progressChanged(view.estimatedProgress());
    }

    // OTHER and any value not listed here map to Other.
    static ui::NavigationType navigationType(WebKitNavigationType type) {
        switch (type) {
        case WEBKIT_NAVIGATION_TYPE_LINK_CLICKED:
            return ui::NavigationType::LinkClicked;
        case WEBKIT_NAVIGATION_TYPE_FORM_SUBMITTED:
            return ui::NavigationType::FormSubmitted;
        case WEBKIT_NAVIGATION_TYPE_BACK_FORWARD:
            return ui::NavigationType::BackForward;
        case WEBKIT_NAVIGATION_TYPE_RELOAD:
            return ui::NavigationType::Reload;
        case WEBKIT_NAVIGATION_TYPE_FORM_RESUBMITTED:
            return ui::NavigationType::FormResubmitted;
        case WEBKIT_NAVIGATION_TYPE_OTHER:
            break;
        }
        return ui::NavigationType::Other;
    }

    // Gathers the target, the view's current address as the source, whether a user gesture caused
    // it, its type, whether it is a redirect, and the Referer header when the request carries one.
    static ui::NavigationAction describe(WebKitView& view, WebKitNavigationAction* action) {
        WebKitURIRequest* request = webkit_navigation_action_get_request(action);
        ui::NavigationAction navigation;
        const char* uri = webkit_uri_request_get_uri(request);
        navigation.url = uri ? uri : "";
        // Read from the view, so this is the page the navigation leaves.
        navigation.sourceUrl = view.uri();
        navigation.userGesture = webkit_navigation_action_is_user_gesture(action);
        navigation.type = navigationType(webkit_navigation_action_get_navigation_type(action));
        navigation.isRedirect = webkit_navigation_action_is_redirect(action);
        if (SoupMessageHeaders* headers = webkit_uri_request_get_http_headers(request)) {
            if (const char* referer = soup_message_headers_get_one(headers, "Referer"))
                navigation.referer = referer;
        }
        return navigation;
    }

    static GtkWidget* create(WebKitWebView*, WebKitNavigationAction* action, gpointer data) {
        WebKitView& view = self(data);
        if (!view.events_.createWebView)
            return nullptr;
        ui::NavigationAction navigation = describe(view, action);
        // Set after describe because describe knows nothing of how it was called.
        navigation.newWindow = true;
        // A copy: the handler may replace this view's events.
        auto handler = view.events_.createWebView;
        // A null result, or a view that is not a WebKitView, returns null and the engine opens no
        // window.
        auto* made = dynamic_cast<WebKitView*>(handler(navigation));
        // The handler's side owns the view; the engine takes no reference.
        return made ? made->view_ : nullptr;
    }

    static void close(WebKitWebView*, gpointer data) {
        WebKitView& view = self(data);
        // The handler is copied before it runs, so it may replace the view's events or destroy the
        // view while running.
        if (auto handler = view.events_.closed)
            handler();
    }

    // Answers exactly once; the decision is held until then.
    static ui::PolicyDecision holdDecision(WebKitPolicyDecision* decision) {
        // The extra reference keeps the decision alive after the signal returns, until the owner
        // answers.
        g_object_ref(decision);
        return ui::PolicyDecision([decision](ui::PolicyDecision::Answer value) {
            // Any answer other than Use ignores the navigation or response.
            if (value == ui::PolicyDecision::Answer::Use)
                webkit_policy_decision_use(decision);
            else
                webkit_policy_decision_ignore(decision);
            g_object_unref(decision);
        });
    }

    static gboolean decidePolicy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                 gpointer data) {
        WebKitView& view = self(data);
        switch (type) {
        case WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION:
        case WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION: {
            // No handler returns FALSE, so the engine makes its default decision.
            if (!view.events_.navigationPolicy)
                return FALSE;
            WebKitNavigationAction* action =
                webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
            ui::NavigationAction navigation = describe(view, action);
            navigation.newWindow = type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION;
            view.events_.navigationPolicy(navigation, holdDecision(decision));
            // TRUE tells the engine the decision is handled and will come later through the held
            // PolicyDecision.
            return TRUE;
        }
        case WEBKIT_POLICY_DECISION_TYPE_RESPONSE: {
            // No handler returns FALSE here too, leaving the response to the engine.
            if (!view.events_.responsePolicy)
                return FALSE;
            auto* responseDecision = WEBKIT_RESPONSE_POLICY_DECISION(decision);
            WebKitURIResponse* response = webkit_response_policy_decision_get_response(responseDecision);
            ui::NavigationResponse described;
            described.url = webkit_uri_response_get_uri(response);
            const char* mime = webkit_uri_response_get_mime_type(response);
            described.mimeType = mime ? mime : "";
            described.statusCode = static_cast<int>(webkit_uri_response_get_status_code(response));
            // Only the main resource of the main frame is reported as mainFrame, so subframe and
            // subresource responses can be told apart.
            described.mainFrame = webkit_response_policy_decision_is_main_frame_main_resource(responseDecision);
            described.mimeTypeSupported = webkit_response_policy_decision_is_mime_type_supported(responseDecision);
            view.events_.responsePolicy(described, holdDecision(decision));
            return TRUE;
        }
        }
        // Other decision types are left to the engine.
        return FALSE;
    }

    // Seen before the page sees it (the capture phase), and passed on.
    static gboolean input(GtkEventControllerLegacy*, GdkEvent* event, gpointer data) {
        WebKitView& view = self(data);
        switch (gdk_event_get_event_type(event)) {
        // Only the start of a press or touch counts as user input; releases, motion and scrolling
        // do not.
        case GDK_BUTTON_PRESS:
        case GDK_KEY_PRESS:
        case GDK_TOUCH_BEGIN:
            if (auto handler = view.events_.userInput)
                handler();
            break;
        default:
            break;
        }
        // FALSE passes the event on to the page.
        return FALSE;
    }

    static gboolean enterFullScreen(WebKitWebView*, gpointer data) {
        WebKitView& view = self(data);
        if (view.events_.fullScreenChanged)
            view.events_.fullScreenChanged(true);
        // FALSE lets the engine go on entering full screen.
        return FALSE;
    }

    static gboolean leaveFullScreen(WebKitWebView*, gpointer data) {
        WebKitView& view = self(data);
        if (view.events_.fullScreenChanged)
            view.events_.fullScreenChanged(false);
        // FALSE lets the engine go on leaving full screen.
        return FALSE;
    }
};

WebKitView::WebKitView(GtkWidget* view, WebKitSession* session) : view_(view), session_(session) {
    // Turns a floating reference into one this object owns; a full reference passed in is kept as
    // well, and the destructor releases it.
    g_object_ref_sink(view_);
    // The wrapper follows the widget's lifetime; widget() hands it out without transferring it.
    wrapper_ = Glib::wrap(view_);
    // The engine keeps a hidden text view inside the web view for its key
    // bindings; Tab out of the page would land there and stay (it takes
    // Tab as text). Keys still reach it; the focus chain skips it.
    for (GtkWidget* child = gtk_widget_get_first_child(view_); child; child = gtk_widget_get_next_sibling(child)) {
        if (GTK_IS_TEXT_VIEW(child))
            gtk_widget_set_focusable(child, FALSE);
    }
    // All handlers get `this` as data, so the destructor removes them with one disconnect-by-data
    // call.
    g_signal_connect(view_, "load-changed", G_CALLBACK(&Trampolines::loadChanged), this);
    g_signal_connect(view_, "load-failed", G_CALLBACK(&Trampolines::loadFailed), this);
    g_signal_connect(view_, "notify::is-loading", G_CALLBACK(&Trampolines::notifyLoading), this);
    g_signal_connect(view_, "notify::uri", G_CALLBACK(&Trampolines::notifyUri), this);
    g_signal_connect(view_, "notify::title", G_CALLBACK(&Trampolines::notifyTitle), this);
    g_signal_connect(view_, "notify::estimated-load-progress", G_CALLBACK(&Trampolines::notifyProgress), this);
    g_signal_connect(view_, "decide-policy", G_CALLBACK(&Trampolines::decidePolicy), this);
    g_signal_connect(view_, "create", G_CALLBACK(&Trampolines::create), this);
    g_signal_connect(view_, "close", G_CALLBACK(&Trampolines::close), this);
    g_signal_connect(view_, "enter-fullscreen", G_CALLBACK(&Trampolines::enterFullScreen), this);
    g_signal_connect(view_, "leave-fullscreen", G_CALLBACK(&Trampolines::leaveFullScreen), this);
    input_ = gtk_event_controller_legacy_new();
    // Capture phase: the controller sees presses before the page does.
    gtk_event_controller_set_propagation_phase(input_, GTK_PHASE_CAPTURE);
    g_signal_connect(input_, "event", G_CALLBACK(&Trampolines::input), this);
    // The view takes ownership of the controller; input_ is kept only to disconnect it and remove
    // it later.
    gtk_widget_add_controller(view_, input_);
}

WebKitView::~WebKitView() {
    *alive_ = false;
    // Disconnects before the reference is released, because the widget may live on (held by a
    // container) and its signals would reach a freed object.
    g_signal_handlers_disconnect_by_data(view_, this);
    g_signal_handlers_disconnect_by_data(input_, this);
    gtk_widget_remove_controller(view_, input_);
    g_object_unref(view_);
}

WebKitWebView* WebKitView::webView() const {
    return WEBKIT_WEB_VIEW(view_);
}

Gtk::Widget& WebKitView::widget() {
    return *wrapper_;
}

void WebKitView::setEvents(Events events) {
    events_ = std::move(events);
}

// Without a session the step runs at once. With one, it waits in whenCachesMatchAgent, and the
// queued closure checks alive before it reads stops_, because `this` may be gone by then.
void WebKitView::navigate(std::function<void()> step) {
    if (!session_) {
        step();
        return;
    }
    session_->whenCachesMatchAgent([this, alive = std::weak_ptr<bool>(alive_), stops = stops_, step = std::move(step)] {
        auto living = alive.lock();
        // Example: load captures stops_ = 0, then stopLoading makes it 1 before the caches are
        // dropped, so the queued load is skipped.
        if (living && *living && stops == stops_)
            step();
    });
}

void WebKitView::load(const ui::WebRequest& request) {
    // The request is copied into the closure, because the step may run after the caller's request
    // is gone.
    navigate([this, request] {
        WebKitURIRequest* uriRequest = webkit_uri_request_new(request.url.c_str());
        if (!request.referer.empty()) {
            if (SoupMessageHeaders* headers = webkit_uri_request_get_http_headers(uriRequest))
                soup_message_headers_replace(headers, "Referer", request.referer.c_str());
        }
        webkit_web_view_load_request(webView(), uriRequest);
        // The view holds its own reference for the load, so the local one is released.
        g_object_unref(uriRequest);
    });
}

void WebKitView::loadAlternateHtml(const std::string& html, const std::string& baseUrl) {
    navigate([this, html, baseUrl] {
        // baseUrl serves as both the content address and the base address, so the view reports it
        // as its address and relative links resolve against it.
        webkit_web_view_load_alternate_html(webView(), html.c_str(), baseUrl.c_str(), baseUrl.c_str());
    });
}

void WebKitView::reload() {
    navigate([this] { webkit_web_view_reload(webView()); });
}

void WebKitView::stopLoading() {
    // Counting instead of clearing the queue makes every navigation queued so far skip its step,
    // while those started after this call run.
    ++stops_;
    // Stops a load already under way; a queued one is skipped through the counter.
    webkit_web_view_stop_loading(webView());
}

void WebKitView::goBack() {
    navigate([this] { webkit_web_view_go_back(webView()); });
}

void WebKitView::goForward() {
    navigate([this] { webkit_web_view_go_forward(webView()); });
}

bool WebKitView::canGoBack() const {
    return webkit_web_view_can_go_back(webView());
}

bool WebKitView::canGoForward() const {
    return webkit_web_view_can_go_forward(webView());
}

bool WebKitView::isLoading() const {
    return webkit_web_view_is_loading(webView());
}

double WebKitView::estimatedProgress() const {
    return webkit_web_view_get_estimated_load_progress(webView());
}

std::string WebKitView::uri() const {
    const char* uri = webkit_web_view_get_uri(webView());
    return uri ? uri : "";
}

std::string WebKitView::title() const {
    const char* title = webkit_web_view_get_title(webView());
    return title ? title : "";
}

void WebKitView::setUserAgent(const std::string& agent) {
    // For views the session made, these are the session's shared settings, so the new agent
    // applies to every such view and the next navigation drops the caches first.
    webkit_settings_set_user_agent(webkit_web_view_get_settings(webView()), agent.c_str());
}

std::string WebKitView::userAgent() const {
    const char* agent = webkit_settings_get_user_agent(webkit_web_view_get_settings(webView()));
    return agent ? agent : "";
}

namespace {

// One per script call, owned by callFinished; alive lets the completion be skipped once the view
// is gone.
struct PendingCall {
    std::weak_ptr<bool> alive;
    ui::WebView::ScriptCompletion completion;
};

void callFinished(GObject* source, GAsyncResult* result, gpointer data) {
    std::unique_ptr<PendingCall> call(static_cast<PendingCall*>(data));
    GError* error = nullptr;
    JSCValue* value =
        webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(source), result, &error);
    ui::WebView::ScriptResult outcome;
    if (value) {
        outcome.ok = true;
        // The result is passed on as JSON text; a value with no JSON form is given as "null".
        if (char* json = jsc_value_to_json(value, 0)) {
            outcome.value = json;
            g_free(json);
        } else {
            outcome.value = "null";
        }
        g_object_unref(value);
    } else {
        // On failure ok stays false and value holds the error message.
        outcome.value = error ? error->message : "unknown error";
    }
    if (error)
        g_error_free(error);
    auto living = call->alive.lock();
    // Runs the completion only while the view exists and when one was given; the call itself still
    // finishes either way.
    if (living && *living && call->completion)
        call->completion(outcome);
}

} // namespace

void WebKitView::callFunction(const std::string& body, const ui::ScriptArguments& arguments,
                              ScriptCompletion completion) {
    GVariantBuilder builder;
    // Arguments travel as a string-to-variant dictionary; the function body sees each entry under
    // its name.
    g_variant_builder_init(&builder, G_VARIANT_TYPE("a{sv}"));
    for (const auto& [name, value] : arguments) {
        GVariant* variant = std::visit(
            [](const auto& v) -> GVariant* {
                using T = std::decay_t<decltype(v)>;
                // A string becomes a string variant and a double a double variant; any other
                // alternative is treated as a boolean.
                if constexpr (std::is_same_v<T, std::string>)
                    return g_variant_new_string(v.c_str());
                else if constexpr (std::is_same_v<T, double>)
                    return g_variant_new_double(v);
                else
                    return g_variant_new_boolean(v);
            },
            value);
        // The builder takes each new floating variant, so no reference is released here.
        g_variant_builder_add(&builder, "{sv}", name.c_str(), variant);
    }
    auto* call = new PendingCall{alive_, std::move(completion)};
    // The body is passed with its byte length, so it need not end at the first null character. No
    // world, source address or cancellable is given, and callFinished owns `call`.
    webkit_web_view_call_async_javascript_function(webView(), body.c_str(), static_cast<gssize>(body.size()),
                                                   g_variant_builder_end(&builder), nullptr, nullptr, nullptr,
                                                   &callFinished, call);
}

void WebKitView::relayout() {
    // Only queues a new size request; the layout itself comes later in GTK's frame cycle.
    gtk_widget_queue_resize(view_);
}

void WebKitView::endProcess() {
    // Ends the view's web process; the widget stays and can load again.
    webkit_web_view_terminate_web_process(webView());
}

} // namespace orbelle::browser
