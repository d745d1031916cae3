#pragma once

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>

namespace orbelle::ui {

// Offers to skip a video ad that a frame's page script reported. The
// message carries no frame, and the UI process runs script only in the
// main frame: the frame's token goes to quennetSkipAd there, which relays
// it down the frame tree. Main thread.
class SkipAdPrompt {
public:
    // What the browser screen does for the prompt (its toast overlay and
    // web view implement it).
    class Host {
    public:
        using ToastCompletion = std::function<void(bool tapped)>;
        virtual ~Host() = default;
        // A transient message at the bottom, black background.
        virtual void showToast(const std::string& title, const std::string& text, int seconds,
                               ToastCompletion completion) = 0;
        // Runs the function body in the main frame with the arguments as
        // its named parameters; the result is not awaited.
        virtual void callFunction(const std::string& body, const std::map<std::string, std::string>& arguments) = 0;
        virtual void reloadMainView() = 0;
    };

    // Shared with the other toasts that carry a completion, and with
    // updateAddress: the browser screen owns them.
    struct Flags {
        bool isShowingToast = false;
        // The prompt reloaded a video-site page since the address changed.
        bool youtubeReloaded = false;
    };

    struct Hosts {
        std::string makerSiteHost;
        std::string videoSiteHostSuffix;
        static Hosts product();
    };

    static constexpr int kToastSeconds = 10;

    SkipAdPrompt(Host& host, Flags& flags, Hosts hosts = Hosts::product());
    ~SkipAdPrompt();
    SkipAdPrompt(const SkipAdPrompt&) = delete;
    SkipAdPrompt& operator=(const SkipAdPrompt&) = delete;

    // "showAdtoast" from the frame of frameToken (empty: none named).
    // addressFieldHost: the host of the address field's text; mainViewHost:
    // the main web view's host (empty without an address).
    void show(const std::string& frameToken, std::string_view addressFieldHost, std::string_view mainViewHost);

private:
    Host& host_;
    Flags& flags_;
    Hosts hosts_;
    // Cleared when the prompt goes: a late completion does nothing.
    std::shared_ptr<bool> alive_;
};

} // namespace orbelle::ui
