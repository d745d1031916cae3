#include "browser/WebKitSession.h"

#include "app/base/AppLog.h"
#include "browser/WebKitView.h"

#include <webkit/webkit.h>

namespace orbelle::browser {
namespace {

constexpr char kLogTag[] = "browser";

// The engine has no switch for it: the global goes before any page script.
constexpr char kNoWebAssemblyScript[] = "delete globalThis.WebAssembly;";

} // namespace

WebKitSession::WebKitSession(const Folders& folders, const std::string& userAgent) {
    networkSession_ = webkit_network_session_new(folders.data.c_str(), folders.cache.c_str());
    WebKitCookieManager* cookies = webkit_network_session_get_cookie_manager(networkSession_);
    webkit_cookie_manager_set_accept_policy(cookies, WEBKIT_COOKIE_POLICY_ACCEPT_ALWAYS);
    const std::string cookieFile = folders.data + "/cookies.sqlite";
    webkit_cookie_manager_set_persistent_storage(cookies, cookieFile.c_str(), WEBKIT_COOKIE_PERSISTENT_STORAGE_SQLITE);

    contentManager_ = webkit_user_content_manager_new();
    WebKitUserScript* noWasm =
        webkit_user_script_new(kNoWebAssemblyScript, WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES,
                               WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    webkit_user_content_manager_add_script(contentManager_, noWasm);
    webkit_user_script_unref(noWasm);

    settings_ = webkit_settings_new_with_settings("javascript-can-open-windows-automatically", FALSE,
                                                  "media-playback-requires-user-gesture", FALSE,
                                                  "media-playback-allows-inline", TRUE,
                                                  "enable-back-forward-navigation-gestures", TRUE,
                                                  "enable-mediasource", TRUE, "user-agent", userAgent.c_str(),
                                                  nullptr);

    g_signal_connect(networkSession_, "download-started", G_CALLBACK(&WebKitSession::downloadStarted), this);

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
    g_signal_handlers_disconnect_by_data(networkSession_, this);
    g_object_unref(networkSession_);
}

std::unique_ptr<WebKitView> WebKitSession::createView() {
    GtkWidget* view = GTK_WIDGET(g_object_new(WEBKIT_TYPE_WEB_VIEW, "network-session", networkSession_,
                                              "user-content-manager", contentManager_, "settings", settings_,
                                              nullptr));
    return std::make_unique<WebKitView>(view);
}

std::unique_ptr<WebKitView> WebKitSession::createPopup(WebKitView& main) {
    // "related-view" alone would give the pop-up settings and a content
    // manager of its own (the stock agent, no scripts).
    GtkWidget* view = GTK_WIDGET(g_object_new(WEBKIT_TYPE_WEB_VIEW, "related-view", main.webView(),
                                              "user-content-manager", contentManager_, "settings", settings_,
                                              nullptr));
    return std::make_unique<WebKitView>(view);
}

void WebKitSession::clearMemoryCache() {
    WebKitWebsiteDataManager* data = webkit_network_session_get_website_data_manager(networkSession_);
    webkit_website_data_manager_clear(data, WEBKIT_WEBSITE_DATA_MEMORY_CACHE, 0, nullptr, nullptr, nullptr);
}

void WebKitSession::lowMemoryWarning(_GMemoryMonitor*, int level, void* self) {
    APPLOGI("low memory warning (level %d): clearing the web memory cache", level);
    static_cast<WebKitSession*>(self)->clearMemoryCache();
}

void WebKitSession::downloadStarted(WebKitNetworkSession*, WebKitDownload* download, void* self) {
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
    if (auto cancelled = static_cast<std::weak_ptr<DownloadHook>*>(hook)->lock(); cancelled && *cancelled)
        (*cancelled)(address);
    return TRUE;
}

} // namespace orbelle::browser
