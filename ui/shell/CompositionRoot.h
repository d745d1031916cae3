#pragma once

// The composition root: builds the application below the views, as typed
// members, in the order each needs the others, and owns it for the life of
// the process. What only the toolkit can make comes in as edges. The
// toolkit side asks it for what each view binds to. Main thread only.

#include "app/base/AppPaths.h"
#include "app/shell/AppDelegate.h"
#include "app/shell/MachineLanAddress.h"
#include "streaming/LocalWebServer.h"
#include "streaming/StreamProxy.h"

#include <memory>

namespace tidelink::base {
class MainQueue;
}

namespace orbelle::app {
class SyncFolder;
}

namespace orbelle::ui {

class CompositionRoot {
public:
    // What the toolkit side makes before the root.
    struct Edges {
        tidelink::base::MainQueue& mainQueue;
    };

    CompositionRoot(Edges edges, app::AppPaths paths, app::AppDelegate::Options options);
    ~CompositionRoot();
    CompositionRoot(const CompositionRoot&) = delete;
    CompositionRoot& operator=(const CompositionRoot&) = delete;

    app::AppDelegate& delegate() { return *delegate_; }
    streaming::StreamProxy& proxy() { return proxy_; }
    streaming::LocalWebServer& webServer() { return webServer_; }
    // Where the bookmarks are backed up ("syncFolder").
    app::SyncFolder& syncFolder() { return *syncFolder_; }

private:
    Edges edges_;
    // The proxy's threads call its environment: it goes after the proxy.
    app::MachineLanAddress lanAddress_;
    streaming::StreamProxy proxy_;
    streaming::LocalWebServer webServer_;
    std::unique_ptr<app::AppDelegate> delegate_;
    std::unique_ptr<app::SyncFolder> syncFolder_;
};

} // namespace orbelle::ui
