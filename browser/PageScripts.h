#pragma once

#include "ui/browser/found/PageMessage.h"
#include "ui/base/ScriptValue.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// WebKit's content manager, declared without its headers.
typedef struct _WebKitUserContentManager WebKitUserContentManager;

namespace orbelle::browser {

// Installs the page scripts on a user-content manager and receives their
// messages: the five scripts in their order, and the six message names,
// each connected and then registered in the page's world. The destructor
// unregisters, disconnects and removes exactly what it added. Main thread.
class PageScripts {
public:
    using Handler = std::function<void(const std::string& name, ui::ScriptValue body)>;
    // The text of a page script by its name ("override"): the bundle's
    // scripts/<name>.js.
    using ScriptSource = std::function<std::optional<std::string>(std::string_view name)>;

    // The scripts by name, in the order they are added.
    static std::vector<std::string> scriptNames();
    // The message names, in the order they are registered.
    static std::vector<std::string> messageNames();

    PageScripts(WebKitUserContentManager* manager, ScriptSource source, Handler handler,
                ui::PageMessageLimits limits = {});
    ~PageScripts();
    PageScripts(const PageScripts&) = delete;
    PageScripts& operator=(const PageScripts&) = delete;

    // Whether every script was found and every name registered.
    bool complete() const;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

} // namespace orbelle::browser
