#pragma once

#include <functional>
#include <optional>
#include <string>

namespace orbelle::ui {

// What the browser's sites stored, as the settings screen clears it.
// Main thread only; the completion runs on the main thread.
class WebsiteData {
public:
    enum class Kind {
        // Disk, memory, offline-application and DOM caches.
        Cache,
        // Cookies, session and local storage, IndexedDB, service workers,
        // the device-id salt.
        CookiesAndData,
        // Everything the session stores.
        All,
    };
    // The error's message when clearing failed.
    using Completion = std::function<void(std::optional<std::string> error)>;

    virtual ~WebsiteData() = default;
    // Clears what was stored since the epoch.
    virtual void clear(Kind kind, Completion completion) = 0;
};

} // namespace orbelle::ui
