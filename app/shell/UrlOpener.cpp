/*
 * Routes the URIs handed to the application. decide classifies each URI: foreign schemes and files
 * that are not local are refused with a message, and web addresses are stored as the extern URL.
 * Local files are checked on a background job to be regular files before they are stored as the
 * file URL. Screen changes are posted after screenDelay, and background and delayed jobs hold
 * self_ weakly, so answers that arrive after destruction are dropped.
 */
#include "app/shell/UrlOpener.h"

#include "sdk/cpp/base/JobThreads.h"
#include "sdk/cpp/base/MainThreadCheck.h"

#include "app/base/AppLog.h"
#include "app/base/AppSettings.h"
#include "app/base/Localization.h"
#include "app/shell/UrlOpening.h"

#include <glib.h>

#include <sys/stat.h>

namespace orbelle::app {

namespace {
constexpr char kLogTag[] = "app";
constexpr char kCannotOpen[] = "Cannot open";
} // namespace

UrlOpener::UrlOpener(tidelink::base::MainQueue& mainQueue, AppSettings& settings, NavigatorSource navigator,
                     Limits limits, LookRunner lookInBackground)
    : mainQueue_(mainQueue), settings_(settings), navigator_(std::move(navigator)), limits_(limits),
      lookInBackground_(std::move(lookInBackground)), self_(std::make_shared<UrlOpener*>(this)) {
    // Without a runner supplied, the opener makes its own job threads; the lambda captures the raw
    // pointer, which stays valid while lookThreads_ is alive.
    if (!lookInBackground_) {
        lookThreads_ = std::make_unique<tidelink::base::JobThreads>("file look", limits_.lookEndWait);
        lookInBackground_ = [threads = lookThreads_.get()](std::function<void()> job) {
            threads->post(std::move(job));
        };
    }
}

UrlOpener::~UrlOpener() {
    // Looks still running drop their answers.
    self_.reset();
    lookThreads_.reset();
}

bool UrlOpener::openUri(const std::string& uri) {
    TIDELINK_MAIN_THREAD_ONLY();
    const UrlOpening::Decision decision = UrlOpening::decide(uri);
    switch (decision.kind) {
    case UrlOpening::Kind::File: {
        gchar* path = g_filename_from_uri(uri.c_str(), nullptr, nullptr);
        // g_filename_from_uri gives null when the URI cannot be turned into a local file name.
        if (!path) {
            APPLOGW("refused to open %s: not a local file", uri.c_str());
            tell(tr("Orbelle opens files of this computer only."));
            return false;
        }
        std::string local = path;
        g_free(path);
        return openFile(local);
    }
    case UrlOpening::Kind::Foreign: {
        APPLOGI("refused to open a URL of a foreign scheme");
        const std::string scheme = UrlOpening::schemeOf(uri);
        // Only the scheme: the rest may be long and need not be text.
        tell(scheme.empty() ? tr("Orbelle opens web addresses (http and https) and files only.")
                            : "\"" + scheme + ":\" " +
                                  tr("addresses cannot be opened. Orbelle opens web addresses (http and https) and "
                                     "files."));
        return false;
    }
    case UrlOpening::Kind::Opaque:
        // An opaque URI brings up the browser without storing any address.
        APPLOGI("opened %s: no address", uri.c_str());
        moveScreensLater(Page::Browser);
        return true;
    case UrlOpening::Kind::Web:
        APPLOGI("opened %s as externUrl %s", uri.c_str(), decision.address.c_str());
        settings_.setExternUrl(decision.address);
        moveScreensLater(Page::Browser);
        return true;
    }
    return false;
}

bool UrlOpener::openFile(const std::string& path) {
    TIDELINK_MAIN_THREAD_ONLY();
    // Nothing is copied: the local-media screen reads the file where it
    // lies and serves it from there only when it is media.
    gchar* fileUri = g_filename_to_uri(path.c_str(), nullptr, nullptr);
    if (!fileUri) {
        APPLOGW("refused to open %s: no file URI", path.c_str());
        return false;
    }
    const std::string uri = fileUri;
    g_free(fileUri);
    // Its share may not answer: the main thread never waits on it.
    lookInBackground_([weak = std::weak_ptr<UrlOpener*>(self_), &mainQueue = mainQueue_, path, uri,
                       number = ++filesHanded_] {
        struct stat info {};
        // stat follows symbolic links, so a link to a regular file is accepted; a failing stat
        // counts as not regular.
        const bool regular = ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
        // This check skips posting for an opener already gone; the lock on the main thread still
        // guards the case where it goes in between.
        if (weak.expired())
            return;
        mainQueue.post([weak, path, uri, regular, number] {
            if (auto self = weak.lock())
                (*self)->looked(path, uri, regular, number);
        });
    });
    return true;
}

void UrlOpener::looked(const std::string& path, const std::string& uri, bool regular, std::uint64_t number) {
    TIDELINK_MAIN_THREAD_ONLY();
    if (!regular) {
        APPLOGW("refused to open %s: not a regular file", path.c_str());
        gchar* name = g_filename_display_basename(path.c_str());
        tell("\"" + std::string(name) + "\" " + tr("is not a file Orbelle can open."));
        g_free(name);
        return;
    }
    // A file handed over later was looked at sooner: it stays.
    if (number < fileStored_)
        return;
    // For example, files 1 and 2 are handed over and the look for 2 answers first, setting
    // fileStored_ to 2; the answer for 1 then has 1 < 2 and is dropped.
    fileStored_ = number;
    APPLOGI("opened file %s as fileUrl %s", path.c_str(), uri.c_str());
    settings_.setText(setting::kFileUrl, uri);
    moveScreensLater(Page::LocalMedia);
}

void UrlOpener::tell(const std::string& message) {
    Navigator* navigator = navigator_();
    if (navigator)
        navigator->tell(tr(kCannotOpen), message);
}

void UrlOpener::moveScreensLater(Page page) {
    std::weak_ptr<UrlOpener*> weak = self_;
    mainQueue_.postAfter(limits_.screenDelay, [weak, page] {
        auto self = weak.lock();
        if (!self)
            return;
        Navigator* navigator = (*self)->navigator_();
        if (!navigator)
            return;
        // The browser page is shown only when it is not already on top, while any other page is
        // shown every time; the menu closes and the navigator takes the hand-off in every case.
        if (page != Page::Browser || navigator->top() != Page::Browser)
            navigator->show(page);
        navigator->closeMenu(true);
        navigator->takeHandedOver(page);
    });
}

} // namespace orbelle::app
