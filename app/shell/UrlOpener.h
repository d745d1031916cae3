#pragma once

// Turns URLs and files handed over by other programs into work for the
// screens: web addresses into "externUrl" for the browser, files (as they
// lie, nothing copied) into "fileUrl" for the local-media screen; one
// second later the right screen comes forward and takes it. What cannot be
// opened is said in the window. A file is looked at only off the main
// thread, each on a thread of its own (it may lie on a share that stopped
// answering); only the latest file handed over is kept. Main thread only.

#include "app/base/Navigator.h"
#include "sdk/cpp/base/MainQueue.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace tidelink::base {
class JobThreads;
}

namespace orbelle::app {

class AppSettings;

struct UrlOpenerLimits {
    // How long the screens wait before they move.
    std::chrono::milliseconds screenDelay{1000};
    // How long the end waits for a look at a file still running.
    std::chrono::milliseconds lookEndWait{2000};
};

class UrlOpener {
public:
    using Limits = UrlOpenerLimits;
    // None until the window exists.
    using NavigatorSource = std::function<Navigator*()>;
    // Runs a look at a file off the main thread; none: threads of its own.
    using LookRunner = std::function<void(std::function<void()>)>;

    UrlOpener(tidelink::base::MainQueue& mainQueue, AppSettings& settings, NavigatorSource navigator,
              Limits limits = {}, LookRunner lookInBackground = {});
    ~UrlOpener();
    UrlOpener(const UrlOpener&) = delete;
    UrlOpener& operator=(const UrlOpener&) = delete;

    // False for a scheme that is neither ours nor http(s) (nothing stored,
    // the window says so). A file URL is opened as its file.
    bool openUri(const std::string& uri);
    // Taken (true) unless it has no file URI; once the look off the main
    // thread answers, a regular file's own URI becomes "fileUrl" (the
    // local-media screen reads it where it lies), anything else is refused,
    // logged and said.
    bool openFile(const std::string& path);

private:
    void looked(const std::string& path, const std::string& uri, bool regular, std::uint64_t number);
    void moveScreensLater(Page page);
    void tell(const std::string& message);

    tidelink::base::MainQueue& mainQueue_;
    AppSettings& settings_;
    NavigatorSource navigator_;
    Limits limits_;
    std::unique_ptr<tidelink::base::JobThreads> lookThreads_;
    LookRunner lookInBackground_;
    // Files handed over, and the number of the one stored last.
    std::uint64_t filesHanded_ = 0;
    std::uint64_t fileStored_ = 0;
    // Continuations hold this weakly.
    std::shared_ptr<UrlOpener*> self_;
};

} // namespace orbelle::app
