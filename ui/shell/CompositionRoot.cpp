#include "ui/shell/CompositionRoot.h"

#include "app/adblock/AdBlockLaunch.h"
#include "app/base/AppSettings.h"
#include "app/bookmarks/FirstBookmarks.h"
#include "app/bookmarks/SyncFolder.h"
#include "sdk/cpp/base/MainThreadCheck.h"

namespace orbelle::ui {

CompositionRoot::CompositionRoot(Edges edges, app::AppPaths paths, app::AppDelegate::Options options)
    : edges_(edges), proxy_(lanAddress_), webServer_(streaming::ServedFolders{paths.documents(), paths.tmp()}) {
    // From here on, debug builds check the "Main thread only" entry points.
    tidelink::base::MainThreadCheck::watch(&edges_.mainQueue);
    delegate_ = std::make_unique<app::AppDelegate>(edges_.mainQueue, std::move(paths), std::move(options),
                                                   app::AppDelegate::Servers{proxy_, webServer_});
    app::AppDelegate& delegate = *delegate_;
    delegate.setFirstBookmarksWriter(
        [documents = delegate.paths().documents()] { app::FirstBookmarks::write(documents); });
    syncFolder_ = std::make_unique<app::SyncFolder>(
        edges_.mainQueue, [&delegate] { return delegate.settings().text(app::SyncFolder::kSettingKey); });
    delegate.setAdblockerLoader(app::AdBlockLaunch::prepare(
        {edges_.mainQueue, delegate.settings(), delegate.notifications(), delegate.paths().documents()}));
}

CompositionRoot::~CompositionRoot() {
    syncFolder_.reset();
    delegate_.reset();
    tidelink::base::MainThreadCheck::watch(nullptr);
}

} // namespace orbelle::ui
