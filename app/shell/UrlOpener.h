#pragma once

// Turns URLs and files handed over by other programs into work for the
// screens: web addresses into "externUrl" for the browser, files (as they
// lie, nothing copied) into "fileUrl" for the local-media screen; one
// second later the right screen comes forward and takes it. What cannot be
// opened is said in the window. Main thread only.

#include "app/base/Navigator.h"
#include "sdk/cpp/base/MainQueue.h"

#include <chrono>
#include <functional>
#include <memory>
#include <string>

namespace orbelle::app {

class AppSettings;

struct UrlOpenerLimits {
    // How long the screens wait before they move.
    std::chrono::milliseconds screenDelay{1000};
};

class UrlOpener {
public:
    using Limits = UrlOpenerLimits;
    // None until the window exists.
    using NavigatorSource = std::function<Navigator*()>;

    UrlOpener(tidelink::base::MainQueue& mainQueue, AppSettings& settings, NavigatorSource navigator,
              Limits limits = {});
    ~UrlOpener();
    UrlOpener(const UrlOpener&) = delete;
    UrlOpener& operator=(const UrlOpener&) = delete;

    // False for a scheme that is neither ours nor http(s) (nothing stored,
    // the window says so). A file URL is opened as its file.
    bool openUri(const std::string& uri);
    // Regular files only (else refused, logged and said, false); "fileUrl"
    // becomes the file's own URI: the local-media screen reads it where it
    // lies.
    bool openFile(const std::string& path);

private:
    void moveScreensLater(Page page);
    void tell(const std::string& message);

    tidelink::base::MainQueue& mainQueue_;
    AppSettings& settings_;
    NavigatorSource navigator_;
    Limits limits_;
    // Continuations hold this weakly.
    std::shared_ptr<UrlOpener*> self_;
};

} // namespace orbelle::app
