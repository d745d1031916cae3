#pragma once

// The browser's one network session, content manager and settings, shared
// by the main view and its pop-up so that both send the same agent and run
// the same scripts and rules. Main thread only.

#include <memory>
#include <string>

struct _WebKitNetworkSession;
struct _WebKitUserContentManager;
struct _WebKitSettings;
struct _GMemoryMonitor;

namespace orbelle::browser {

class WebKitView;

class WebKitSession {
public:
    struct Folders {
        // $XDG_DATA_HOME/orbelle/webkit
        std::string data;
        // $XDG_CACHE_HOME/orbelle/webkit
        std::string cache;
    };

    WebKitSession(const Folders& folders, const std::string& userAgent);
    ~WebKitSession();
    WebKitSession(const WebKitSession&) = delete;
    WebKitSession& operator=(const WebKitSession&) = delete;

    // The page scripts, message handlers and content rules go here.
    _WebKitUserContentManager* contentManager() const { return contentManager_; }
    _WebKitNetworkSession* networkSession() const { return networkSession_; }
    _WebKitSettings* settings() const { return settings_; }

    std::unique_ptr<WebKitView> createView();
    // A pop-up of `main`: its agent, scripts, handlers and rules.
    std::unique_ptr<WebKitView> createPopup(WebKitView& main);

    // Drops what WebKit caches in memory (the system is low on memory).
    void clearMemoryCache();

private:
    static void lowMemoryWarning(_GMemoryMonitor* monitor, int level, void* self);

    _WebKitNetworkSession* networkSession_ = nullptr;
    _WebKitUserContentManager* contentManager_ = nullptr;
    _WebKitSettings* settings_ = nullptr;
    _GMemoryMonitor* memoryMonitor_ = nullptr;
    unsigned long memoryHandler_ = 0;
};

} // namespace orbelle::browser
