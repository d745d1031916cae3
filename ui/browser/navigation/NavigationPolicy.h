#pragma once

// The browser's navigation rules over a plain action: app links, the scheme
// gate, site icons, product-site commands, the streaming-service notice and
// store links. The first rule that applies decides; the notice does not.
// The engine names no main-document address, so the request address stands
// for it, and a cross-site script navigation is caught when its response
// comes (isCrossSiteRedirect). Pure.

#include "app/base/ProductAddresses.h"
#include "ui/base/WebView.h"

#include <string>

namespace orbelle::ui {

struct NavigationContext {
    // The address the screen regards as its current page.
    std::string originalUrl;
    bool adBlocking = false;
    bool isShowingNetflix = false;
};

struct NavigationVerdict {
    enum class Effect {
        None,
        // Rules 1-3: hand the address to its application (or say there is none).
        OpenWhatsApp,
        OpenMessenger,
        OpenMail,
        // A product-site command; `command` names it.
        Command,
        // The store's page for the link; `address` is what the browser opens,
        // empty when nothing opens.
        OpenStore,
    };
    bool cancel = false;
    Effect effect = Effect::None;
    std::string command;
    std::string address;
    // The streaming-service notice shows (whatever the decision).
    bool showStreamingNotice = false;
};

class NavigationPolicy {
public:
    using Sites = app::product::NavigationSites;

    static NavigationVerdict decide(const NavigationAction& action, const NavigationContext& context,
                                    const Sites& sites);
    // A main-view script navigation (type other) whose site differs from
    // the current page's: the response is held back and the guard asks.
    static bool isCrossSiteRedirect(const NavigationAction& recorded, const std::string& originalUrl);
    // The store sheet rule for an address that reached it.
    static std::string storePage(const std::string& address, const Sites& sites);
    // The command name when `address` is a product-site command address.
    static std::string commandOf(const std::string& address, const Sites& sites);
};

} // namespace orbelle::ui
