// A web view with the project's page scripts, message router, playlist
// capture and local web server, driven over standard input and reporting
// over standard output (one JSON object a line) for test_pagescripts.py.
//
//   pagescripts_probe <documents folder>
//
// Commands: "load <url>", "stop" (quennetStopVideo() in the main frame),
// "run <script>" (in the main frame, as the page's own code), "state",
// "serve" (the first found video's playlist served, as a cast does),
// "quit". Events: ready (the web server's base), message (name and body as
// the UI saw it), state (after each handled message), served, adtoast (the
// frame token, then the prompt is tapped at once), report (from the
// fixtures' test-only handler "testReport"), load, called.

#include "app/base/Resources.h"
#include "main/Bundle.h"
#include "browser/PageScripts.h"
#include "streaming/LocalWebServer.h"
#include "tools/JsonLine.h"
#include "ui/browser/found/PageMessageRouter.h"
#include "ui/browser/found/PlaylistCapture.h"
#include "ui/browser/found/SkipAdPrompt.h"

#include <gtk/gtk.h>
#include <webkit/webkit.h>

#include <cstdio>
#include <iostream>
#include <sstream>
#include <string>

namespace {

using orbelle::ui::ScriptValue;

// Copies the view into a std::string, because JsonLine::quoted takes a string.
std::string quoted(std::string_view text) { return tpctl::JsonLine::quoted(std::string(text)); }

// Long texts are reported by length and beginning only.
std::string shortText(const std::string& text) {
    // For example, a 1000-character text becomes a quoted string of its first 300 characters;
    // bodyJson reports the full length next to it.
    return quoted(text.size() > 300 ? text.substr(0, 300) : text);
}

// An absent list becomes JSON null, which keeps "not known yet" apart from an empty list "[]".
std::string listJson(const std::optional<std::vector<std::string>>& list) {
    if (!list)
        return "null";
    std::string out = "[";
    for (std::size_t i = 0; i < list->size(); ++i)
        out += (i ? "," : "") + quoted((*list)[i]);
    return out + "]";
}

// The found videos as their addresses.
std::string listJson(const std::optional<std::vector<orbelle::app::FoundVideo>>& videos) {
    // Absent stays null; otherwise each found video is reported by its address, in order, through
    // the string version.
    if (!videos)
        return "null";
    std::vector<std::string> addresses;
    for (const auto& video : *videos)
        addresses.push_back(video.address);
    return listJson(std::optional<std::vector<std::string>>(addresses));
}

std::string textJson(const std::optional<std::string>& text) {
    return text ? quoted(*text) : "null";
}

void emit(const std::string& line) {
    std::cout << line << std::endl;
}

// Returns object members without surrounding braces, so received can splice them into the
// "message" event after its name. Array entries that are absent become null, and for other values
// only the text members are listed.
std::string bodyJson(const ScriptValue& body) {
    std::ostringstream out;
    switch (body.kind()) {
    case ScriptValue::Kind::Text:
        out << "\"kind\":\"text\",\"length\":" << body.asText().size() << ",\"text\":" << shortText(body.asText());
        break;
    case ScriptValue::Kind::Array: {
        out << "\"kind\":\"array\",\"entries\":[";
        for (std::size_t i = 0; i < body.entries().size(); ++i) {
            const auto& entry = body.entries()[i];
            out << (i ? "," : "") << (entry ? shortText(*entry) : "null");
        }
        out << "]";
        break;
    }
    case ScriptValue::Kind::Other: {
        out << "\"kind\":\"other\",\"members\":{";
        bool first = true;
        for (const auto& [name, value] : body.textMembers()) {
            out << (first ? "" : ",") << quoted(name) << ":" << quoted(value);
            first = false;
        }
        out << "}";
        break;
    }
    }
    return out.str();
}

// Member initialization follows declaration order: capture_'s callbacks use server_, router_
// forwards to capture_, and prompt_ takes flags_, and each of these is declared before its user.
class Probe final : public orbelle::ui::SkipAdPrompt::Host {
public:
    explicit Probe(const std::string& documents)
        : server_(orbelle::streaming::ServedFolders{documents}),
          capture_(orbelle::ui::PlaylistCapture::Server{
                [this](std::string_view path, std::string_view query) {
                    return server_.urlFor("127.0.0.1", path, query);
                },
                &orbelle::streaming::LocalWebServer::newHandedPath,
                [this](const std::string& path, int fd) { return server_.serveHandedFileAt(path, fd); },
                [this](const std::string& path) { server_.stopServingHandedFile(path); },
            }),
          router_([this](orbelle::ui::PlaylistCapture::File file, std::string_view text, std::string_view source) {
              return capture_.capture(file, text, source);
          }),
          prompt_(*this, flags_) {}

    // Returns false if the web server does not start or the page scripts are incomplete. The
    // test-only "testReport" handler is added to the same content manager, and "ready" is emitted
    // only after the window is shown.
    bool start() {
        if (!server_.start())
            return false;
        manager_ = webkit_user_content_manager_new();
        scripts_ = std::make_unique<orbelle::browser::PageScripts>(
            manager_, &orbelle::app::Resources::pageScript,
            [this](const std::string& name, ScriptValue body) { received(name, std::move(body)); });
        if (!scripts_->complete())
            return false;
        // The signal is connected before the handler is registered, so the first report already
        // reaches reported.
        g_signal_connect(manager_, "script-message-received::testReport", G_CALLBACK(&Probe::reported), this);
        webkit_user_content_manager_register_script_message_handler(manager_, "testReport", nullptr);

        view_ = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "user-content-manager", manager_, nullptr));
        WebKitSettings* settings = webkit_web_view_get_settings(view_);
        // Lets pages start media without a user gesture, since no user is present.
        webkit_settings_set_media_playback_requires_user_gesture(settings, FALSE);
        g_signal_connect(view_, "load-changed", G_CALLBACK(&Probe::loadChanged), this);
        window_ = gtk_window_new();
        gtk_window_set_default_size(GTK_WINDOW(window_), 800, 600);
        gtk_window_set_child(GTK_WINDOW(window_), GTK_WIDGET(view_));
        gtk_window_present(GTK_WINDOW(window_));
        emit("{\"event\":\"ready\",\"server\":\"http://127.0.0.1:" + std::to_string(server_.port()) + "/\"}");
        return true;
    }

    // Lines that match no command are ignored.
    void command(const std::string& line) {
        if (line.rfind("load ", 0) == 0) {
            // Found videos and the capture's page state are reset before navigating, so results
            // from the previous page do not carry over.
            found_.pageLoadStarted();
            capture_.pageChanged();
            webkit_web_view_load_uri(view_, line.substr(5).c_str());
        } else if (line.rfind("run ", 0) == 0) {
            // Everything after "run " is evaluated as-is in the main frame.
            webkit_web_view_evaluate_javascript(view_, line.c_str() + 4, -1, nullptr, nullptr, nullptr, nullptr,
                                                nullptr);
        } else if (line == "serve") {
            // Serves only when at least one video was found; "ok" reports the lease held in
            // served_ after the attempt.
            if (found_.videos && !found_.videos->empty())
                served_ = capture_.serve(found_.videos->front());
            emit(std::string("{\"event\":\"served\",\"ok\":") + (served_ ? "true" : "false") + "}");
        } else if (line == "stop") {
            callFunction("quennetStopVideo();", {});
        } else if (line == "state") {
            emitState();
        } else if (line == "quit") {
            g_main_loop_quit(loop);
        }
    }

    // SkipAdPrompt::Host: the probe taps every prompt at once.
    void showToast(const std::string& title, const std::string& text, int seconds,
                   ToastCompletion completion) override {
        // Emits a "toast" event and reports the prompt as tapped before showToast returns.
        emit("{\"event\":\"toast\",\"title\":" + quoted(title) + ",\"text\":" + quoted(text) +
             ",\"seconds\":" + std::to_string(seconds) + "}");
        completion(true);
    }

    // The arguments become an a{sv} dictionary of strings that the called function receives by
    // name; "stop" passes an empty map. Completion is reported by called.
    void callFunction(const std::string& body, const std::map<std::string, std::string>& arguments) override {
        GVariantBuilder builder;
        g_variant_builder_init(&builder, G_VARIANT_TYPE("a{sv}"));
        for (const auto& [name, value] : arguments)
            g_variant_builder_add(&builder, "{sv}", name.c_str(), g_variant_new_string(value.c_str()));
        webkit_web_view_call_async_javascript_function(view_, body.c_str(), -1, g_variant_builder_end(&builder),
                                                       nullptr, nullptr, nullptr, &Probe::called, nullptr);
    }

    void reloadMainView() override { webkit_web_view_reload(view_); }

    // Set by main before start; "quit" and readCommand end the main loop through it.
    GMainLoop* loop = nullptr;

private:
    // Emits the raw message, lets the router update found_ using the current page address (passed
    // for both of its first two fields) and title, with a missing address or title passed as an
    // empty string, then emits the state after every message. An ad-toast frame in the outcome is
    // reported and its prompt shown.
    void received(const std::string& name, ScriptValue body) {
        emit("{\"event\":\"message\",\"name\":" + quoted(name) + "," + bodyJson(body) + "}");
        const char* address = webkit_web_view_get_uri(view_);
        const char* title = webkit_web_view_get_title(view_);
        const std::string page = address ? address : "";
        const auto outcome = router_.handle(found_, name, body, {page, page, title ? title : ""});
        emitState();
        if (outcome.adToastFrame) {
            emit("{\"event\":\"adtoast\",\"frame\":" + quoted(*outcome.adToastFrame) + "}");
            prompt_.show(*outcome.adToastFrame, "127.0.0.1", "127.0.0.1");
        }
    }

    void emitState() {
        emit("{\"event\":\"state\",\"movieList\":" + listJson(found_.videos) +
             ",\"iframeList\":" + listJson(found_.iframeList) + ",\"playerUrl\":" + textJson(found_.playerUrl) +
             ",\"videoRefererUrl\":" + textJson(found_.videoRefererUrl) + "}");
    }

    // The string from jsc_value_to_string is owned here and freed with g_free after the event is
    // written.
    static void reported(WebKitUserContentManager*, JSCValue* value, gpointer) {
        char* text = jsc_value_to_string(value);
        emit("{\"event\":\"report\",\"text\":" + quoted(text ? text : "") + "}");
        g_free(text);
    }

    // Only finished loads are reported; started, redirected and committed steps are ignored.
    static void loadChanged(WebKitWebView* view, WebKitLoadEvent event, gpointer) {
        if (event == WEBKIT_LOAD_FINISHED)
            emit("{\"event\":\"load\",\"url\":" + quoted(webkit_web_view_get_uri(view)) + "}");
    }

    // "ok" is false whenever the call ended with an error; both the error and any returned value
    // are released here.
    static void called(GObject* view, GAsyncResult* result, gpointer) {
        GError* error = nullptr;
        JSCValue* value = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(view), result, &error);
        emit(std::string("{\"event\":\"called\",\"ok\":") + (error ? "false" : "true") + "}");
        if (error)
            g_error_free(error);
        if (value)
            g_object_unref(value);
    }

    orbelle::streaming::LocalWebServer server_;
    orbelle::ui::PlaylistCapture capture_;
    orbelle::app::ServingLease served_;
    orbelle::ui::PageMessageRouter router_;
    orbelle::ui::SkipAdPrompt::Flags flags_;
    orbelle::ui::SkipAdPrompt prompt_;
    orbelle::ui::FoundVideos found_;
    WebKitUserContentManager* manager_ = nullptr;
    std::unique_ptr<orbelle::browser::PageScripts> scripts_;
    WebKitWebView* view_ = nullptr;
    GtkWidget* window_ = nullptr;
};

// A status of EOF or ERROR ends the main loop and removes the watch. Trailing CR and LF are
// stripped, so "state\r\n" becomes "state". A read that yields no line leaves the watch in place.
gboolean readCommand(GIOChannel* channel, GIOCondition, gpointer data) {
    auto* probe = static_cast<Probe*>(data);
    gchar* line = nullptr;
    gsize length = 0;
    const GIOStatus status = g_io_channel_read_line(channel, &line, &length, nullptr, nullptr);
    if (status == G_IO_STATUS_EOF || status == G_IO_STATUS_ERROR) {
        g_main_loop_quit(probe->loop);
        return G_SOURCE_REMOVE;
    }
    if (line) {
        std::string text(line, length);
        while (!text.empty() && (text.back() == '\n' || text.back() == '\r'))
            text.pop_back();
        g_free(line);
        probe->command(text);
    }
    return G_SOURCE_CONTINUE;
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::cerr << "usage: pagescripts_probe <documents folder>\n";
        return 2;
    }
    // GTK is initialized and the bundle's resources registered before Probe::start, which loads
    // the page scripts through Resources::pageScript.
    gtk_init();
    orbelle::app::Bundle::registerResources();
    Probe probe(argv[1]);
    // The loop exists before start and before any command is read, since "quit" and end of input
    // both call g_main_loop_quit on it.
    probe.loop = g_main_loop_new(nullptr, FALSE);
    if (!probe.start()) {
        std::cerr << "pagescripts_probe: cannot start\n";
        return 1;
    }
    GIOChannel* input = g_io_channel_unix_new(0);
    // Watches file descriptor 0 for input and hangup; a hangup reaches readCommand as end of input
    // and quits the loop.
    g_io_add_watch(input, static_cast<GIOCondition>(G_IO_IN | G_IO_HUP), &readCommand, &probe);
    g_main_loop_run(probe.loop);
    g_io_channel_unref(input);
    return 0;
}
