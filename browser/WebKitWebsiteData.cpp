/*
 * Clears stored website data of a chosen kind from the browser's network session and reports the
 * outcome to a caller-given completion. Each kind maps to a set of engine data types, with All as
 * the fallback. The clear is asynchronous: a heap record holding the completion and a weak pointer
 * to alive_ goes to the callback, and the destructor sets alive_ to false so a clear that ends
 * later does not call back.
 */
#include "browser/WebKitWebsiteData.h"

#include "browser/WebKitSession.h"

#include <webkit/webkit.h>

namespace orbelle::browser {
namespace {

WebKitWebsiteDataTypes typesOf(ui::WebsiteData::Kind kind) {
    switch (kind) {
    case ui::WebsiteData::Kind::Cache:
        // Cache covers every cache the engine keeps, including offline application and DOM caches,
        // but no cookies or storage.
        return static_cast<WebKitWebsiteDataTypes>(WEBKIT_WEBSITE_DATA_MEMORY_CACHE | WEBKIT_WEBSITE_DATA_DISK_CACHE |
                                                   WEBKIT_WEBSITE_DATA_OFFLINE_APPLICATION_CACHE |
                                                   WEBKIT_WEBSITE_DATA_DOM_CACHE);
    case ui::WebsiteData::Kind::CookiesAndData:
        return static_cast<WebKitWebsiteDataTypes>(
            WEBKIT_WEBSITE_DATA_COOKIES | WEBKIT_WEBSITE_DATA_SESSION_STORAGE | WEBKIT_WEBSITE_DATA_LOCAL_STORAGE |
            WEBKIT_WEBSITE_DATA_INDEXEDDB_DATABASES | WEBKIT_WEBSITE_DATA_SERVICE_WORKER_REGISTRATIONS |
            WEBKIT_WEBSITE_DATA_DEVICE_ID_HASH_SALT);
    case ui::WebsiteData::Kind::All:
        return WEBKIT_WEBSITE_DATA_ALL;
    }
    // Reached only for a value outside the listed kinds; it clears everything.
    return WEBKIT_WEBSITE_DATA_ALL;
}

struct PendingClear {
    std::weak_ptr<bool> alive;
    ui::WebsiteData::Completion completion;
};

void clearFinished(GObject* source, GAsyncResult* result, gpointer data) {
    std::unique_ptr<PendingClear> pending(static_cast<PendingClear*>(data));
    GError* error = nullptr;
    // Stays empty on success; the completion reads an empty optional as success.
    std::optional<std::string> failure;
    if (!webkit_website_data_manager_clear_finish(WEBKIT_WEBSITE_DATA_MANAGER(source), result, &error))
        failure = error ? error->message : "clearing failed";
    if (error)
        g_error_free(error);
    auto living = pending->alive.lock();
    if (living && *living && pending->completion)
        pending->completion(failure);
}

} // namespace

WebKitWebsiteData::~WebKitWebsiteData() {
    *alive_ = false;
}

void WebKitWebsiteData::clear(Kind kind, Completion completion) {
    WebKitWebsiteDataManager* manager = webkit_network_session_get_website_data_manager(session_.networkSession());
    // A timespan of 0 clears entries of any age; clearFinished takes ownership of the heap record.
    webkit_website_data_manager_clear(manager, typesOf(kind), 0, nullptr, &clearFinished,
                                      new PendingClear{alive_, std::move(completion)});
}

} // namespace orbelle::browser
