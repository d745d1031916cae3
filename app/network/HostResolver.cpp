/*
 * Looks up a host name's addresses through GIO's default resolver, in one of two ways. resolve
 * works asynchronously and bounds the lookup with a timeout that cancels it. lookupWithin works
 * synchronously, spinning a private main context until the answer comes or the bound runs out.
 * Both paths turn the resolver's list into numeric address strings through addressesOf, and a
 * failed or cancelled lookup yields an empty vector.
 */
#include "app/network/HostResolver.h"

#include <gio/gio.h>

#include <algorithm>
#include <memory>

namespace orbelle::app {
namespace {

// A null list, from a failed or cancelled lookup, makes the loop add nothing.
std::vector<std::string> addressesOf(GList* found) {
    std::vector<std::string> addresses;
    for (GList* item = found; item; item = item->next) {
        char* text = g_inet_address_to_string(G_INET_ADDRESS(item->data));
        addresses.emplace_back(text);
        g_free(text);
    }
    g_resolver_free_addresses(found);
    return addresses;
}

struct Lookup {
    HostResolver::Completion done;
    GCancellable* cancellable = nullptr;
    guint timer = 0;
};

gboolean lookupTooLong(gpointer data) {
    auto* lookup = static_cast<Lookup*>(data);
    // Zeroed first so that lookupDone, which the cancellation triggers, does not remove a source
    // that is already going away by returning G_SOURCE_REMOVE.
    lookup->timer = 0;
    g_cancellable_cancel(lookup->cancellable);
    return G_SOURCE_REMOVE;
}

void lookupDone(GObject* source, GAsyncResult* result, gpointer data) {
    // From here the Lookup is owned and freed on return. Removing a still-pending timer keeps it
    // from firing on freed memory.
    std::unique_ptr<Lookup> lookup(static_cast<Lookup*>(data));
    if (lookup->timer)
        g_source_remove(lookup->timer);
    g_object_unref(lookup->cancellable);
    lookup->done(addressesOf(g_resolver_lookup_by_name_finish(G_RESOLVER(source), result, nullptr)));
}

struct Waited {
    bool done = false;
    std::vector<std::string> addresses;
};

void waitedDone(GObject* source, GAsyncResult* result, gpointer data) {
    auto* waited = static_cast<Waited*>(data);
    waited->addresses = addressesOf(g_resolver_lookup_by_name_finish(G_RESOLVER(source), result, nullptr));
    waited->done = true;
}

gboolean cancelWait(gpointer cancellable) {
    g_cancellable_cancel(G_CANCELLABLE(cancellable));
    return G_SOURCE_REMOVE;
}

} // namespace

std::vector<std::string> HostResolver::lookupWithin(const std::string& host, std::chrono::milliseconds bound) {
    // A context of this call's own: the answer and the bound come here,
    // whatever thread waits; a cancelled lookup answers at once.
    GMainContext* context = g_main_context_new();
    g_main_context_push_thread_default(context);
    GCancellable* cancellable = g_cancellable_new();
    // A negative bound is clamped to zero, so the timeout fires as soon as the context is iterated
    // and cancels the lookup at once.
    GSource* timer = g_timeout_source_new(static_cast<guint>(std::max<long long>(bound.count(), 0)));
    g_source_set_callback(timer, &cancelWait, cancellable, nullptr);
    g_source_attach(timer, context);
    Waited waited;
    GResolver* resolver = g_resolver_get_default();
    g_resolver_lookup_by_name_async(resolver, host.c_str(), cancellable, &waitedDone, &waited);
    while (!waited.done)
        g_main_context_iteration(context, TRUE);
    // The timer is destroyed before the cancellable is released, because its callback holds the
    // cancellable without a reference of its own.
    g_source_destroy(timer);
    g_source_unref(timer);
    g_object_unref(resolver);
    g_object_unref(cancellable);
    g_main_context_pop_thread_default(context);
    g_main_context_unref(context);
    return std::move(waited.addresses);
}

void HostResolver::resolve(const std::string& host, Completion done) const {
    auto* lookup = new Lookup{std::move(done), g_cancellable_new(), 0};
    // g_timeout_add puts the bound on the global default main context.
    lookup->timer = g_timeout_add(static_cast<guint>(limits_.lookupBound.count()), &lookupTooLong, lookup);
    GResolver* resolver = g_resolver_get_default();
    g_resolver_lookup_by_name_async(resolver, host.c_str(), lookup->cancellable, &lookupDone, lookup);
    g_object_unref(resolver);
}

} // namespace orbelle::app
