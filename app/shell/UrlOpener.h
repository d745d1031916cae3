#pragma once

// Turns URLs and files handed over by other programs into work for the
// screens: web addresses into "externUrl" for the browser, files into
// Documents/Inbox and "fileUrl" for the local-media screen; one second
// later the right screen comes forward and takes it. Main thread only.

#include "app/base/Navigator.h"
#include "sdk/cpp/base/MainQueue.h"

#include <chrono>
#include <functional>
#include <memory>
#include <string>

namespace tidelink::base {
class SerialQueue;
}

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

    UrlOpener(tidelink::base::MainQueue& mainQueue, AppSettings& settings, std::string inboxFolder,
              NavigatorSource navigator, Limits limits = {});
    ~UrlOpener();
    UrlOpener(const UrlOpener&) = delete;
    UrlOpener& operator=(const UrlOpener&) = delete;

    // False for a foreign scheme (nothing stored). A file URL is opened as
    // its file.
    bool openUri(const std::string& uri);
    // Regular files only (else refused and logged, false). The file is
    // hard-linked into the inbox, or copied there on a worker when it lies
    // on another file system; "fileUrl" becomes the copy's URI.
    bool openFile(const std::string& path);

private:
    void fileReady(const std::string& inboxPath);
    void moveScreensLater(Page page);

    tidelink::base::MainQueue& mainQueue_;
    AppSettings& settings_;
    std::string inbox_;
    NavigatorSource navigator_;
    Limits limits_;
    std::unique_ptr<tidelink::base::SerialQueue> copyQueue_;
    // Continuations hold this weakly.
    std::shared_ptr<UrlOpener*> self_;
};

} // namespace orbelle::app
