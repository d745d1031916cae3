#pragma once

// The engine's content-rule compile, waited for: tests and benchmarks that
// compile a list outside the program. Includers link WebKitGTK.

#include <webkit/webkit.h>

#include <optional>
#include <string>

namespace orbelletest {

// Saves `source` as `identifier` into `store`, running the default main
// context until the engine answers; the compiler's error, or none.
inline std::optional<std::string> saveFilter(WebKitUserContentFilterStore* store, const char* identifier,
                                             GBytes* source) {
    struct Outcome {
        bool done = false;
        std::optional<std::string> error;
    } outcome;
    webkit_user_content_filter_store_save(
        store, identifier, source, nullptr,
        [](GObject* object, GAsyncResult* result, gpointer user) {
            auto& outcome = *static_cast<Outcome*>(user);
            GError* error = nullptr;
            WebKitUserContentFilter* filter = webkit_user_content_filter_store_save_finish(
                WEBKIT_USER_CONTENT_FILTER_STORE(object), result, &error);
            if (filter)
                webkit_user_content_filter_unref(filter);
            if (error) {
                outcome.error = error->message;
                g_error_free(error);
            } else if (!filter) {
                outcome.error = "no filter and no error";
            }
            outcome.done = true;
        },
        &outcome);
    while (!outcome.done)
        g_main_context_iteration(nullptr, TRUE);
    return outcome.error;
}

} // namespace orbelletest
