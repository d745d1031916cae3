#pragma once

// The composition root as the program makes it, on the GLib main context the
// widgets run on, over a private folder, for the pages that bind to the
// root's controllers. The player stack is a fake: nothing leaves the
// process. The browser screen the other screens reach is a fake as well.

#include "app/base/GlibMainQueue.h"
#include "app/shell/AppDelegate.h"
#include "support/FakeBrowserScreen.h"
#include "support/FakeTidePlay.h"
#include "support/TempFolder.h"
#include "ui/shell/BrowserWiring.h"
#include "ui/shell/CastWiring.h"
#include "ui/shell/CompositionRoot.h"
#include "ui/shell/LocalMediaWiring.h"
#include "ui/shell/MenuWiring.h"

#include <filesystem>
#include <memory>

namespace orbelletest {

class GtkRootFixture {
public:
    explicit GtkRootFixture(FakeBrowserScreen::Journal journal = {}) : browser(std::move(journal)) {
        orbelle::ui::CompositionRoot::Options options;
        options.version = "2.5";
        options.tidePlay = tidePlay;
        root = std::make_unique<orbelle::ui::CompositionRoot>(
            orbelle::ui::CompositionRoot::Edges{queue, [] { return std::string("192.168.5.20"); }},
            orbelle::app::AppPaths(folder.file("config"), folder.file("data"), folder.file("cache"),
                                   folder.file("state")),
            options);
        root->setBrowserScreen(&browser);
        std::filesystem::create_directories(documents());
    }
    ~GtkRootFixture() {
        root->setBrowserScreen(nullptr);
        root.reset();
    }
    GtkRootFixture(const GtkRootFixture&) = delete;
    GtkRootFixture& operator=(const GtkRootFixture&) = delete;

    std::string documents() { return root->paths().documents(); }

    TempFolder folder{"orbelle-gtk-root"};
    orbelle::app::GlibMainQueue queue;
    std::shared_ptr<FakeTidePlay> tidePlay = std::make_shared<FakeTidePlay>();
    FakeBrowserScreen browser;
    std::unique_ptr<orbelle::ui::CompositionRoot> root;
};

} // namespace orbelletest
