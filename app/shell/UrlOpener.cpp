#include "app/shell/UrlOpener.h"

#include "sdk/cpp/base/MainThreadCheck.h"

#include "app/base/AppPaths.h"
#include "app/base/AppSettings.h"
#include "app/shell/UrlOpening.h"
#include "app/base/AppLog.h"
#include "sdk/cpp/base/SerialQueue.h"

#include <glib.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace orbelle::app {

namespace {
constexpr char kLogTag[] = "app";

bool taken(const std::string& folder, const std::string& name) {
    struct stat info {};
    return ::lstat((folder + "/" + name).c_str(), &info) == 0 || ::lstat((folder + "/" + name + ".part").c_str(), &info) == 0;
}

std::string baseName(const std::string& path) {
    auto slash = path.find_last_of('/');
    std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    return name.empty() ? std::string("file") : name;
}

// Copies through "<name>.part" so a reader never sees half a file; false
// when anything fails (the part file is removed).
bool copyInto(const std::string& source, const std::string& folder, std::string& placed) {
    const int input = ::open(source.c_str(), O_RDONLY | O_CLOEXEC);
    if (input < 0)
        return false;
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::string name = UrlOpening::freeName(baseName(source), [&](const std::string& n) { return taken(folder, n); });
        std::string part = folder + "/" + name + ".part";
        const int output = ::open(part.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (output < 0) {
            if (errno == EEXIST)
                continue;
            break;
        }
        bool ok = true;
        char buffer[64 * 1024];
        for (;;) {
            ssize_t got = ::read(input, buffer, sizeof buffer);
            if (got < 0 && errno == EINTR)
                continue;
            if (got <= 0) {
                ok = got == 0;
                break;
            }
            for (ssize_t done = 0; done < got;) {
                ssize_t put = ::write(output, buffer + done, static_cast<size_t>(got - done));
                if (put < 0 && errno == EINTR)
                    continue;
                if (put <= 0) {
                    ok = false;
                    break;
                }
                done += put;
            }
            if (!ok)
                break;
        }
        ok = ::fsync(output) == 0 && ok;
        ::close(output);
        const std::string target = folder + "/" + name;
        // link + unlink: never replaces a file that appeared meanwhile.
        if (ok && ::link(part.c_str(), target.c_str()) == 0) {
            ::unlink(part.c_str());
            ::close(input);
            placed = target;
            return true;
        }
        const bool clash = ok && errno == EEXIST;
        ::unlink(part.c_str());
        if (!clash)
            break;
    }
    ::close(input);
    return false;
}
} // namespace

UrlOpener::UrlOpener(tidelink::base::MainQueue& mainQueue, AppSettings& settings, std::string inboxFolder,
                     NavigatorSource navigator, Limits limits)
    : mainQueue_(mainQueue), settings_(settings), inbox_(std::move(inboxFolder)), navigator_(std::move(navigator)),
      limits_(limits), copyQueue_(std::make_unique<tidelink::base::SerialQueue>("inbox-copy")),
      self_(std::make_shared<UrlOpener*>(this)) {}

UrlOpener::~UrlOpener() {
    self_.reset();
    copyQueue_.reset();
}

bool UrlOpener::openUri(const std::string& uri) {
    TIDELINK_MAIN_THREAD_ONLY();
    const UrlOpening::Decision decision = UrlOpening::decide(uri);
    switch (decision.kind) {
    case UrlOpening::Kind::File: {
        gchar* path = g_filename_from_uri(uri.c_str(), nullptr, nullptr);
        if (!path) {
            APPLOGW("refused to open %s: not a local file", uri.c_str());
            return false;
        }
        std::string local = path;
        g_free(path);
        return openFile(local);
    }
    case UrlOpening::Kind::Foreign:
        APPLOGI("refused to open a URL of a foreign scheme");
        return false;
    case UrlOpening::Kind::Opaque:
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
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) {
        APPLOGW("refused to open %s: not a regular file", path.c_str());
        return false;
    }
    if (!AppPaths::createPrivateFolder(inbox_))
        return false;
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::string name =
            UrlOpening::freeName(baseName(path), [&](const std::string& n) { return taken(inbox_, n); });
        const std::string target = inbox_ + "/" + name;
        if (::linkat(AT_FDCWD, path.c_str(), AT_FDCWD, target.c_str(), AT_SYMLINK_FOLLOW) == 0) {
            fileReady(target);
            return true;
        }
        if (errno == EEXIST)
            continue;
        break;
    }
    // Another file system (or links not allowed): copy on the worker.
    std::weak_ptr<UrlOpener*> weak = self_;
    std::string inbox = inbox_;
    tidelink::base::MainQueue& mainQueue = mainQueue_;
    copyQueue_->post([weak, path, inbox, &mainQueue] {
        std::string placed;
        if (!copyInto(path, inbox, placed)) {
            APPLOGE("cannot copy %s into the inbox", path.c_str());
            return;
        }
        mainQueue.post([weak, placed] {
            if (auto self = weak.lock())
                (*self)->fileReady(placed);
        });
    });
    return true;
}

void UrlOpener::fileReady(const std::string& inboxPath) {
    gchar* uri = g_filename_to_uri(inboxPath.c_str(), nullptr, nullptr);
    if (!uri)
        return;
    APPLOGI("opened file %s as fileUrl %s", inboxPath.c_str(), uri);
    settings_.setText(setting::kFileUrl, uri);
    g_free(uri);
    moveScreensLater(Page::LocalMedia);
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
        if (page != Page::Browser || navigator->top() != Page::Browser)
            navigator->show(page);
        navigator->closeMenu(true);
        navigator->takeHandedOver(page);
    });
}

} // namespace orbelle::app
