#include "app/network/HostResolver.h"

#include <gio/gio.h>

#include <memory>

namespace orbelle::app {
namespace {

struct Lookup {
    HostResolver::Completion done;
    GCancellable* cancellable = nullptr;
    guint timer = 0;
};

gboolean lookupTooLong(gpointer data) {
    auto* lookup = static_cast<Lookup*>(data);
    lookup->timer = 0;
    g_cancellable_cancel(lookup->cancellable);
    return G_SOURCE_REMOVE;
}

void lookupDone(GObject* source, GAsyncResult* result, gpointer data) {
    std::unique_ptr<Lookup> lookup(static_cast<Lookup*>(data));
    if (lookup->timer)
        g_source_remove(lookup->timer);
    g_object_unref(lookup->cancellable);
    std::vector<std::string> addresses;
    GList* found = g_resolver_lookup_by_name_finish(G_RESOLVER(source), result, nullptr);
    for (GList* item = found; item; item = item->next) {
        char* text = g_inet_address_to_string(G_INET_ADDRESS(item->data));
        addresses.emplace_back(text);
        g_free(text);
    }
    g_resolver_free_addresses(found);
    lookup->done(std::move(addresses));
}

} // namespace

void HostResolver::resolve(const std::string& host, Completion done) const {
    auto* lookup = new Lookup{std::move(done), g_cancellable_new(), 0};
    lookup->timer = g_timeout_add(static_cast<guint>(limits_.lookupBound.count()), &lookupTooLong, lookup);
    GResolver* resolver = g_resolver_get_default();
    g_resolver_lookup_by_name_async(resolver, host.c_str(), lookup->cancellable, &lookupDone, lookup);
    g_object_unref(resolver);
}

} // namespace orbelle::app
