#pragma once

// The browser's one network session, content manager and settings, shared
// by the main view and its pop-up so that both send the same agent and run
// the same scripts and rules. Main thread only.

#include <functional>
#include <memory>
#include <string>
#include <vector>

struct _WebKitNetworkSession;
struct _WebKitUserContentManager;
struct _WebKitSettings;
struct _GMemoryMonitor;
struct _WebKitDownload;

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

    // Runs `navigate` once the caches hold nothing stored under another
    // agent than the one the views send now: at once when they do not,
    // else after dropping them. The network cache replays the requests it
    // stored for a page's subresources (their agent included) when the
    // page loads again, in this run or a later one, and the memory cache
    // revalidates with the request it kept. The agent the caches were
    // filled under is kept in a file beside them.
    void whenCachesMatchAgent(std::function<void()> navigate);

    // Every download (an <a download> link) is cancelled before it has a
    // destination, so nothing reaches the user's folders; this runs after
    // each, with the download's address.
    void setDownloadCancelled(std::function<void(const std::string& uri)> cancelled) {
        *downloadCancelled_ = std::move(cancelled);
    }

private:
    static void lowMemoryWarning(_GMemoryMonitor* monitor, int level, void* self);
    static void downloadStarted(_WebKitNetworkSession* session, _WebKitDownload* download, void* self);
    static int decideDestination(_WebKitDownload* download, const char* suggestedName, void* hook);
    std::string currentAgent() const;
    void dropCachesForAgent();
    void cachesDropped(const std::string& agent, bool dropped);

    struct CacheAgent {
        // Where the agent the caches were filled under is written.
        std::string markerPath;
        // Empty when unknown: the caches are dropped before the first load.
        std::string filledUnder;
        bool dropping = false;
        std::vector<std::function<void()>> waiting;
    };

    _WebKitNetworkSession* networkSession_ = nullptr;
    _WebKitUserContentManager* contentManager_ = nullptr;
    _WebKitSettings* settings_ = nullptr;
    _GMemoryMonitor* memoryMonitor_ = nullptr;
    unsigned long memoryHandler_ = 0;
    using DownloadHook = std::function<void(const std::string&)>;
    // Downloads hold it weakly: one may outlive the session.
    std::shared_ptr<DownloadHook> downloadCancelled_ = std::make_shared<DownloadHook>();
    // Shared with a drop under way, which may end after the session.
    std::shared_ptr<CacheAgent> cacheAgent_ = std::make_shared<CacheAgent>();
};

} // namespace orbelle::browser
