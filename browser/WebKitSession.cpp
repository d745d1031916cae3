/*
 * Creates one network session, content manager and settings object, and every view it makes shares
 * them. It also keeps the HTTP caches in step with the user agent those settings send. Views call
 * whenCachesMatchAgent before each navigation. On a mismatch the navigation is queued and an
 * asynchronous clear of the memory and disk caches starts; when it ends, the agent is written to a
 * marker file beside the caches and the queue is run. Downloads are cancelled when they ask for a
 * destination and reported through a weakly held hook, and low-memory warnings clear the memory
 * cache.
 */
#include "browser/WebKitSession.h"

#include "app/base/AppLog.h"
#include "browser/WebKitView.h"

#include <webkit/webkit.h>

namespace orbelle::browser {
namespace {

constexpr char kLogTag[] = "browser";

// The engine has no switch for it: the global goes before any page script.
constexpr char kNoWebAssemblyScript[] = "delete globalThis.WebAssembly;";

// Beside the engine's own folders in the cache folder.
constexpr char kCacheAgentFile[] = "/cache-agent";

// Returns the whole file, or an empty string when it cannot be read (no marker yet, for one),
// which whenCachesMatchAgent treats as an unknown agent.
std::string readWhole(const std::string& path) {
    gchar* contents = nullptr;
    gsize length = 0;
    if (!g_file_get_contents(path.c_str(), &contents, &length, nullptr))
        return {};
    std::string text(contents, length);
    g_free(contents);
    return text;
}

} // namespace

WebKitSession::WebKitSession(const Folders& folders, const std::string& userAgent) {
    networkSession_ = webkit_network_session_new(folders.data.c_str(), folders.cache.c_str());
    WebKitCookieManager* cookies = webkit_network_session_get_cookie_manager(networkSession_);
    // Cookies are accepted from every site and kept in an SQLite file in the data folder, so they
    // outlast the run.
    webkit_cookie_manager_set_accept_policy(cookies, WEBKIT_COOKIE_POLICY_ACCEPT_ALWAYS);
    const std::string cookieFile = folders.data + "/cookies.sqlite";
    webkit_cookie_manager_set_persistent_storage(cookies, cookieFile.c_str(), WEBKIT_COOKIE_PERSISTENT_STORAGE_SQLITE);

    contentManager_ = webkit_user_content_manager_new();
    WebKitUserScript* noWasm =
        webkit_user_script_new(kNoWebAssemblyScript, WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES,
                               WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    webkit_user_content_manager_add_script(contentManager_, noWasm);
    // Only the local reference is released here; the content manager keeps the script for every
    // view that uses it.
    webkit_user_script_unref(noWasm);

    // Script cannot open windows by itself, media may start without a user gesture and play
    // inline, and the given agent becomes the one currentAgent reports until a view changes it.
    settings_ = webkit_settings_new_with_settings("javascript-can-open-windows-automatically", FALSE,
                                                  "media-playback-requires-user-gesture", FALSE,
                                                  "media-playback-allows-inline", TRUE,
                                                  "enable-back-forward-navigation-gestures", TRUE,
                                                  "enable-mediasource", TRUE, "user-agent", userAgent.c_str(),
                                                  nullptr);

    // The data is `this`, so the destructor's disconnect-by-data removes this handler before the
    // session goes.
    g_signal_connect(networkSession_, "download-started", G_CALLBACK(&WebKitSession::downloadStarted), this);

    cacheAgent_->markerPath = folders.cache + kCacheAgentFile;
    // An unreadable or missing marker leaves filledUnder empty, so the first navigation drops the
    // caches.
    cacheAgent_->filledUnder = readWhole(cacheAgent_->markerPath);

    // There may be no default monitor; then no handler is connected and the destructor skips the
    // disconnect.
    memoryMonitor_ = g_memory_monitor_dup_default();
    if (memoryMonitor_)
        memoryHandler_ = g_signal_connect(memoryMonitor_, "low-memory-warning",
                                          G_CALLBACK(&WebKitSession::lowMemoryWarning), this);
}

WebKitSession::~WebKitSession() {
    if (memoryMonitor_) {
        g_signal_handler_disconnect(memoryMonitor_, memoryHandler_);
        g_object_unref(memoryMonitor_);
    }
    g_object_unref(settings_);
    g_object_unref(contentManager_);
    // The download-started handler dereferences `this`, so it is removed before the session is
    // released.
    g_signal_handlers_disconnect_by_data(networkSession_, this);
    g_object_unref(networkSession_);
}

std::unique_ptr<WebKitView> WebKitSession::createView() {
    // The view gets the shared session, content manager and settings, so it sends the same agent
    // and runs the WebAssembly-removing script as every other view.
    GtkWidget* view = GTK_WIDGET(g_object_new(WEBKIT_TYPE_WEB_VIEW, "network-session", networkSession_,
                                              "user-content-manager", contentManager_, "settings", settings_,
                                              nullptr));
    // Passing the session makes the view's navigations wait in whenCachesMatchAgent.
    return std::make_unique<WebKitView>(view, this);
}

std::unique_ptr<WebKitView> WebKitSession::createPopup(WebKitView& main) {
    // "related-view" alone would give the pop-up settings and a content
    // manager of its own (the stock agent, no scripts).
    GtkWidget* view = GTK_WIDGET(g_object_new(WEBKIT_TYPE_WEB_VIEW, "related-view", main.webView(),
                                              "user-content-manager", contentManager_, "settings", settings_,
                                              nullptr));
    return std::make_unique<WebKitView>(view, this);
}

void WebKitSession::clearMemoryCache() {
    WebKitWebsiteDataManager* data = webkit_network_session_get_website_data_manager(networkSession_);
    // A timespan of 0 clears entries of any age; no callback is given, so the clear is not
    // awaited.
    webkit_website_data_manager_clear(data, WEBKIT_WEBSITE_DATA_MEMORY_CACHE, 0, nullptr, nullptr, nullptr);
}

std::string WebKitSession::currentAgent() const {
    const char* agent = webkit_settings_get_user_agent(settings_);
    return agent ? agent : "";
}

void WebKitSession::whenCachesMatchAgent(std::function<void()> navigate) {
    CacheAgent& state = *cacheAgent_;
    // Example: marker holds "A", the settings send "A" and no drop runs, so navigate runs now; if
    // the settings send "B", or filledUnder is empty, it is queued and a drop starts.
    if (!state.dropping && !state.filledUnder.empty() && state.filledUnder == currentAgent()) {
        navigate();
        return;
    }
    state.waiting.push_back(std::move(navigate));
    // During a drop the navigation only joins the queue; cachesDropped runs it when the drop ends.
    if (!state.dropping)
        dropCachesForAgent();
}

namespace {

// One per clear, owned by dropFinished; alive points weakly at the session's CacheAgent, so
// finished, which captures the session, runs only while the session exists.
struct PendingDrop {
    std::weak_ptr<void> alive;
    std::function<void(bool dropped)> finished;
};

void dropFinished(GObject* source, GAsyncResult* result, gpointer data) {
    std::unique_ptr<PendingDrop> pending(static_cast<PendingDrop*>(data));
    GError* error = nullptr;
    // dropped is false when the clear failed; the error is logged and the outcome still reaches
    // cachesDropped.
    const bool dropped = webkit_website_data_manager_clear_finish(WEBKIT_WEBSITE_DATA_MANAGER(source), result, &error);
    if (error) {
        APPLOGW("web caches not dropped: %s", error->message);
        g_error_free(error);
    }
    if (pending->alive.lock())
        pending->finished(dropped);
}

} // namespace

void WebKitSession::dropCachesForAgent() {
    cacheAgent_->dropping = true;
    APPLOGI("dropping the web caches: they may hold requests of another user agent");
    // The agent is captured when the drop starts, so cachesDropped can tell whether it changed
    // while the clear ran.
    auto* pending = new PendingDrop{cacheAgent_, [this, agent = currentAgent()](bool dropped) {
                                        cachesDropped(agent, dropped);
                                    }};
    WebKitWebsiteDataManager* data = webkit_network_session_get_website_data_manager(networkSession_);
    // Only the memory and disk caches are cleared; cookies and stored site data stay.
    webkit_website_data_manager_clear(
        data, static_cast<WebKitWebsiteDataTypes>(WEBKIT_WEBSITE_DATA_MEMORY_CACHE | WEBKIT_WEBSITE_DATA_DISK_CACHE), 0,
        nullptr, &dropFinished, pending);
}

void WebKitSession::cachesDropped(const std::string& agent, bool dropped) {
    CacheAgent& state = *cacheAgent_;
    state.dropping = false;
    // After a failed clear, filledUnder keeps its old value and the waiting navigations still run
    // below, so the next whenCachesMatchAgent drops again unless the old value already matches.
    if (dropped) {
        state.filledUnder = agent;
        GError* error = nullptr;
        g_autofree gchar* folder = g_path_get_dirname(state.markerPath.c_str());
        g_mkdir_with_parents(folder, 0700);
        // A failed write is only logged: this run trusts filledUnder, but a later run may read a
        // stale marker and drop again.
        if (!g_file_set_contents(state.markerPath.c_str(), agent.c_str(), static_cast<gssize>(agent.size()), &error)) {
            APPLOGW("cache agent not written: %s", error->message);
            g_error_free(error);
        }
    }
    // The agent changed again meanwhile.
    if (agent != currentAgent()) {
        // The queue stays as it is and runs once a drop under the newer agent ends.
        dropCachesForAgent();
        return;
    }
    // A navigation may start another drop.
    std::vector<std::function<void()>> ready;
    // Emptying state.waiting first sends navigations queued by this loop into the new drop's queue
    // rather than into this loop.
    ready.swap(state.waiting);
    for (auto& navigate : ready)
        navigate();
}

void WebKitSession::lowMemoryWarning(_GMemoryMonitor*, int level, void* self) {
    APPLOGI("low memory warning (level %d): clearing the web memory cache", level);
    static_cast<WebKitSession*>(self)->clearMemoryCache();
}

void WebKitSession::downloadStarted(WebKitNetworkSession*, WebKitDownload* download, void* self) {
    // Each download gets its own heap weak_ptr to the hook, freed by the destroy notify when the
    // handler goes with the download; a download that outlives the session then finds the hook
    // expired.
    auto* hook = new std::weak_ptr<DownloadHook>(static_cast<WebKitSession*>(self)->downloadCancelled_);
    g_signal_connect_data(
        download, "decide-destination", G_CALLBACK(&WebKitSession::decideDestination), hook,
        [](gpointer data, GClosure*) { delete static_cast<std::weak_ptr<DownloadHook>*>(data); }, GConnectFlags{});
}

int WebKitSession::decideDestination(WebKitDownload* download, const char*, void* hook) {
    const char* uri = webkit_uri_request_get_uri(webkit_download_get_request(download));
    const std::string address = uri ? uri : "";
    APPLOGI("download cancelled: %s", address.c_str());
    // Handled: without a destination the engine writes nothing.
    webkit_download_cancel(download);
    // Nothing is called when the session is gone or no handler was set.
    if (auto cancelled = static_cast<std::weak_ptr<DownloadHook>*>(hook)->lock(); cancelled && *cancelled)
        (*cancelled)(address);
    // TRUE stops other handlers and the default choice of a destination.
    return TRUE;
}

} // namespace orbelle::browser
