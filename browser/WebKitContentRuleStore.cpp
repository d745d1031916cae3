/*
 * Backs ContentRuleStore with WebKit's content-filter store in a private folder. load and compile
 * start asynchronous engine calls, each with a heap Pending that carries the identifier, digest
 * and callback. The static callbacks take that Pending back, and finish wraps any result as a
 * FilterList. A weak pointer to alive_ stops finish before it touches a destroyed store. After a
 * successful compile, the source digest is written beside the compiled list.
 */
#include "browser/WebKitContentRuleStore.h"

#include "app/base/AppLog.h"
#include "app/base/AppPaths.h"

#include <webkit/webkit.h>

#include <cstdio>
#include <fstream>

namespace orbelle::browser {
namespace {

constexpr char kLogTag[] = "browser";

// One compiled list, referenced while anyone holds it.
class FilterList final : public ui::ContentRuleStore::CompiledList {
public:
    // Owns the one filter reference the engine returned and releases it when the last shared owner
    // lets go.
    explicit FilterList(WebKitUserContentFilter* filter) : filter_(filter) {}
    ~FilterList() override { webkit_user_content_filter_unref(filter_); }
    FilterList(const FilterList&) = delete;
    FilterList& operator=(const FilterList&) = delete;
    WebKitUserContentFilter* filter() const { return filter_; }

private:
    WebKitUserContentFilter* filter_;
};

} // namespace

// What an engine call needs when it completes; the store may be gone by then.
struct WebKitContentRuleStore::Pending {
    std::weak_ptr<bool> alive;
    // This raw pointer is used only after alive confirms that the store exists.
    WebKitContentRuleStore* owner;
    std::string identifier;
    // Written beside the compiled list once it is stored; empty for a load.
    std::string digest;
    Ready ready;

    static void loaded(GObject* source, GAsyncResult* result, gpointer data) {
        // Takes back the Pending allocated in load(), so it is freed on every path.
        std::unique_ptr<Pending> pending(static_cast<Pending*>(data));
        GError* error = nullptr;
        WebKitUserContentFilter* filter =
            webkit_user_content_filter_store_load_finish(WEBKIT_USER_CONTENT_FILTER_STORE(source), result, &error);
        pending->finish(filter, error, "loading");
    }

    static void saved(GObject* source, GAsyncResult* result, gpointer data) {
        std::unique_ptr<Pending> pending(static_cast<Pending*>(data));
        GError* error = nullptr;
        WebKitUserContentFilter* filter =
            webkit_user_content_filter_store_save_finish(WEBKIT_USER_CONTENT_FILTER_STORE(source), result, &error);
        pending->finish(filter, error, "compiling");
    }

    // The list is built and the error freed before the liveness check, so neither leaks when the
    // store is gone. In that case ready is never called. On failure, ready gets a null list.
    void finish(WebKitUserContentFilter* filter, GError* error, const char* what) {
        std::shared_ptr<CompiledList> list;
        if (filter)
            list = std::make_shared<FilterList>(filter);
        if (error) {
            APPLOGW("%s the content rules %s failed: %s", what, identifier.c_str(), error->message);
            g_error_free(error);
        }
        auto living = alive.lock();
        if (!living || !*living)
            return;
        // Only a compile carries a digest, and it is written only once the list exists. A digest
        // file therefore never names a failed compile.
        if (list && !digest.empty()) {
            GError* writeError = nullptr;
            const std::string file = owner->digestFile(identifier);
            // A failed write is only logged, and ready still receives the list.
            if (!g_file_set_contents_full(file.c_str(), digest.c_str(), static_cast<gssize>(digest.size()),
                                          G_FILE_SET_CONTENTS_CONSISTENT, 0600, &writeError)) {
                APPLOGW("the digest of %s was not kept: %s", identifier.c_str(), writeError->message);
                g_error_free(writeError);
            }
        }
        if (ready)
            ready(std::move(list));
    }
};

WebKitContentRuleStore::WebKitContentRuleStore(const std::string& folder, WebKitUserContentManager* contentManager)
    : folder_(folder), contentManager_(contentManager) {
    // A folder that cannot be made private is only logged, and the store is opened there
    // regardless.
    if (!app::AppPaths::createPrivateFolder(folder_))
        APPLOGW("the content-rule folder %s is not ours", folder_.c_str());
    store_ = webkit_user_content_filter_store_new(folder_.c_str());
    g_object_ref(contentManager_);
}

// The flag is cleared and the pointer expires with this object, so callbacks still in flight stop
// before using owner.
WebKitContentRuleStore::~WebKitContentRuleStore() {
    *alive_ = false;
    g_object_unref(contentManager_);
    g_object_unref(store_);
}

std::optional<std::string> WebKitContentRuleStore::readSource(const std::string& path) {
    // The file is opened at the end so that tellg gives its size. A negative size or a short read
    // gives none, and an empty file gives an empty string.
    std::ifstream in(path, std::ios::binary | std::ios::ate);
    if (!in)
        return std::nullopt;
    const std::streamoff size = in.tellg();
    if (size < 0)
        return std::nullopt;
    std::string text(static_cast<std::size_t>(size), '\0');
    in.seekg(0);
    if (!in.read(text.data(), size))
        return std::nullopt;
    return text;
}

std::string WebKitContentRuleStore::digestFile(const std::string& identifier) const {
    // For example, identifier "ads" in folder F gives F/ads.source-sha256.
    return folder_ + "/" + identifier + ".source-sha256";
}

std::optional<std::string> WebKitContentRuleStore::storedDigest(const std::string& identifier) const {
    gchar* contents = nullptr;
    gsize length = 0;
    if (!g_file_get_contents(digestFile(identifier).c_str(), &contents, &length, nullptr))
        return std::nullopt;
    // The whole file is the digest, with nothing trimmed.
    std::string digest(contents, length);
    g_free(contents);
    return digest;
}

void WebKitContentRuleStore::load(const std::string& identifier, Ready ready) {
    auto* pending = new Pending{alive_, this, identifier, {}, std::move(ready)};
    webkit_user_content_filter_store_load(store_, identifier.c_str(), nullptr, &Pending::loaded, pending);
}

void WebKitContentRuleStore::compile(const std::string& identifier, const std::string& source,
                                     const std::string& digest, Ready ready) {
    // Until this compile is stored, no digest claims the kept copy.
    std::remove(digestFile(identifier).c_str());
    // g_bytes_new copies the source, so the caller's string need not outlive the call.
    GBytes* bytes = g_bytes_new(source.data(), source.size());
    auto* pending = new Pending{alive_, this, identifier, digest, std::move(ready)};
    webkit_user_content_filter_store_save(store_, identifier.c_str(), bytes, nullptr, &Pending::saved, pending);
    g_bytes_unref(bytes);
}

// The list must be a FilterList produced by this store's callbacks.
void WebKitContentRuleStore::install(const CompiledList& list) {
    webkit_user_content_manager_add_filter(contentManager_, static_cast<const FilterList&>(list).filter());
}

void WebKitContentRuleStore::removeAllInstalled() {
    // Removes every filter on the shared manager, not only the ones this store installed.
    webkit_user_content_manager_remove_all_filters(contentManager_);
}

} // namespace orbelle::browser
