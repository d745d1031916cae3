/*
 * Installs a fixed table of user scripts on a WebKit content manager and routes the messages that
 * pages post to one handler. The constructor walks the table in order. For each entry, Impl::add
 * adds the script when its source is found, then connects a detail signal for each of the entry's
 * message names and registers that name. Each message body goes through ScriptValueConversion
 * under the given limits before the handler sees it. The Impl destructor undoes, in reverse,
 * exactly what was recorded.
 */
#include "browser/PageScripts.h"

#include "app/base/AppLog.h"
#include "browser/ScriptValueConversion.h"
#include "ui/browser/found/PageMessage.h"

#include <webkit/webkit.h>

namespace orbelle::browser {
namespace {

constexpr char kLogTag[] = "PageScripts";

struct ScriptEntry {
    const char* name;
    WebKitUserScriptInjectionTime time;
    WebKitUserContentInjectedFrames frames;
    // The messages whose names are registered after it.
    std::vector<ui::PageMessage> messages;
};

// "override" keeps the frame's state that the others use, so it runs first;
// "mediasource" wraps the page's loaders before the page's own code runs.
const std::vector<ScriptEntry>& scriptTable() {
    // Scripts are added in table order, and messageNames() and the registrations follow the same
    // order.
    static const std::vector<ScriptEntry> table = {
        {"override", WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES, {}},
        {"videos", WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_END, WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES,
         {ui::PageMessage::TableOfContents, ui::PageMessage::VideoReferer}},
        {"iframes", WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_END, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
         {ui::PageMessage::Iframes}},
        {"player", WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_END, WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES,
         {ui::PageMessage::PlayVideo, ui::PageMessage::PlayReferer, ui::PageMessage::ShowAdToast}},
        {"mediasource", WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES, {}},
    };
    return table;
}

} // namespace

struct PageScripts::Impl {
    // One per message name: the signal's data.
    struct Registration {
        Impl* impl;
        std::string name;
        gulong signalId = 0;
        // False when the name was already taken. Such a name is not unregistered on teardown, but
        // its signal is still disconnected.
        bool registered = false;
    };

    WebKitUserContentManager* manager;
    Handler handler;
    ui::PageMessageLimits limits;
    std::vector<WebKitUserScript*> scripts;
    // Each Registration is heap-allocated because its address is the signal's user data. Growing
    // this vector moves only the pointers, so that address stays valid until disconnection.
    std::vector<std::unique_ptr<Registration>> registrations;
    // Starts true and is only ever cleared, by a missing script or a taken name.
    bool complete = true;

    static void received(WebKitUserContentManager*, JSCValue* value, gpointer data) {
        auto* registration = static_cast<Registration*>(data);
        Impl* self = registration->impl;
        // No exception may cross the signal's C frame.
        try {
            self->handler(registration->name, ScriptValueConversion::convert(value, self->limits));
        } catch (const std::exception& error) {
            APPLOGE("message %s: %s", registration->name.c_str(), error.what());
        } catch (...) {
            APPLOGE("message %s failed", registration->name.c_str());
        }
    }

    void add(const ScriptEntry& entry, const ScriptSource& source) {
        // A missing source marks the set incomplete, but the entry's message names are still
        // connected and registered.
        const auto text = source(entry.name);
        if (!text) {
            APPLOGE("page script %s is missing", entry.name);
            complete = false;
        } else {
            WebKitUserScript* script =
                webkit_user_script_new(text->c_str(), entry.frames, entry.time, nullptr, nullptr);
            webkit_user_content_manager_add_script(manager, script);
            scripts.push_back(script);
        }
        for (const ui::PageMessage message : entry.messages) {
            const std::string name(ui::pageMessageName(message));
            auto registration = std::make_unique<Registration>();
            registration->impl = this;
            registration->name = name;
            const std::string signal = std::string("script-message-received::") + name;
            // The detail makes each connection fire only for its own name. The id is kept even if
            // registration fails, so teardown always disconnects it.
            registration->signalId =
                g_signal_connect(manager, signal.c_str(), G_CALLBACK(&Impl::received), registration.get());
            registration->registered =
                webkit_user_content_manager_register_script_message_handler(manager, name.c_str(), nullptr);
            if (!registration->registered) {
                APPLOGE("message name %s is taken", name.c_str());
                complete = false;
            }
            registrations.push_back(std::move(registration));
        }
    }

    // Runs in reverse order and releases the manager last, because the steps before it still use
    // the manager.
    ~Impl() {
        for (auto it = registrations.rbegin(); it != registrations.rend(); ++it) {
            if ((*it)->registered)
                webkit_user_content_manager_unregister_script_message_handler(manager, (*it)->name.c_str(), nullptr);
            g_signal_handler_disconnect(manager, (*it)->signalId);
        }
        for (WebKitUserScript* script : scripts) {
            webkit_user_content_manager_remove_script(manager, script);
            webkit_user_script_unref(script);
        }
        g_object_unref(manager);
    }
};

std::vector<std::string> PageScripts::scriptNames() {
    std::vector<std::string> names;
    for (const auto& entry : scriptTable())
        names.emplace_back(entry.name);
    return names;
}

std::vector<std::string> PageScripts::messageNames() {
    std::vector<std::string> names;
    for (const auto& entry : scriptTable())
        for (const ui::PageMessage message : entry.messages)
            names.emplace_back(ui::pageMessageName(message));
    return names;
}

PageScripts::PageScripts(WebKitUserContentManager* manager, ScriptSource source, Handler handler,
                         ui::PageMessageLimits limits)
    : impl_(std::make_unique<Impl>()) {
    // Takes its own reference, so the manager outlives everything installed on it.
    impl_->manager = WEBKIT_USER_CONTENT_MANAGER(g_object_ref(manager));
    impl_->handler = std::move(handler);
    impl_->limits = limits;
    for (const auto& entry : scriptTable())
        impl_->add(entry, source);
}

PageScripts::~PageScripts() = default;

bool PageScripts::complete() const {
    return impl_->complete;
}

} // namespace orbelle::browser
