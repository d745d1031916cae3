#pragma once

// The side menu: the rows that reach every page, the help and rating
// pages, and the support mail. Main thread only.

#include "app/desktop/DeviceReport.h"
#include "app/base/FeedbackHook.h"
#include "app/desktop/MailComposer.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace orbelle::app {
class BrowserScreen;
class Navigator;
} // namespace orbelle::app

namespace orbelle::ui {

class AlertPresenter;

enum class MenuRow { Browser, Settings, Bookmarks, LocalMedia, Help, Rate, About };

struct MenuServices {
    app::Navigator& navigator;
    AlertPresenter& alerts;
    app::MailComposer& mail;
    // None until the browser registers its screen.
    std::function<app::BrowserScreen*()> browser;
    // The built-in start pages by type (0 index, 1 support, 2 browser).
    std::function<std::string(int type)> defaultHomepage;
    std::string reviewAddress;
    std::function<bool(const std::string& scheme)> canOpenScheme;
    std::function<void(const std::string& uri)> openUri;
    std::string supportEmail;
    std::string shortVersion;
    // The machine and its network now (the crash report is the menu's to
    // find).
    std::function<app::DeviceReport::Facts()> deviceFacts;
    // The last crash report; attached when it exists.
    std::string crashReportPath;
};

// What a page gets from the menu before it shows.
struct MenuHandoffs {
    // The browser's address text ("" without a browser).
    std::function<void(const std::string& address)> settings;
    std::function<void(app::BrowserScreen* browser)> bookmarks;
    std::function<void(app::BrowserScreen* browser)> localMedia;
};

class MenuController final : public app::FeedbackHook {
public:
    static constexpr char kSendFeedbackTitle[] = "Send Feedback";
    static constexpr char kBeforeContactingTitle[] = "Before Contacting Support";
    static constexpr char kBeforeContactingMessage[] =
        "\u2713 Save your time by checking the How-To, Tutorials and F.A.Q. before sending an email.\n\n"
        "\u2713 Describe your issue as specific as possible - add the model name+number of your streaming device"
        " - add screenshots, videos, error messages.\n\n"
        "\u2713 If casting a specific video fails, send us the address of the website containing the video."
        " We cannot help you without it.\n\n"
        "\u2713 Be polite - messages containing offending language will be ignored.";

    MenuController(MenuServices services, MenuHandoffs handoffs = {});
    ~MenuController() override;
    MenuController(const MenuController&) = delete;
    MenuController& operator=(const MenuController&) = delete;

    // The user tapped the row.
    void select(MenuRow row);
    // "browser", "settings", "bookmarks", "local-media", "help", "rate",
    // "about"; none for any other name.
    static std::optional<MenuRow> rowNamed(std::string_view name);

    // FeedbackHook
    void sendFeedback() override;

    // The "Send Feedback" text, localised, with the support address.
    std::string cannotSendMessage() const;
    // The mail as "Contact Support" builds it now.
    app::MailMessage supportMail() const;
    // The same mail reporting a video the TV could not play, and its page.
    app::MailMessage videoReportMail(const std::string& video, const std::string& page) const;

private:
    void contactSupport();
    void showCannotSend();

    MenuServices services_;
    MenuHandoffs handoffs_;
    std::shared_ptr<MenuController*> self_;
};

} // namespace orbelle::ui
