/*
 * Drives the side menu. select() hands state to the page about to show, switches the navigator and
 * closes the menu. The feedback path checks for a mail account, asks for confirmation, then
 * composes a support mail with device facts and any crash report. Alert and compose answers
 * capture a weak pointer to self_, so they do nothing once the controller is gone. select,
 * sendFeedback and the mail builders check that they run on the main thread.
 */
#include "ui/settings/MenuController.h"

#include "sdk/cpp/base/MainThreadCheck.h"

#include "app/base/AppLog.h"
#include "app/base/BrowserScreen.h"
#include "app/base/Localization.h"
#include "app/base/Navigator.h"
#include "ui/base/AlertPresenter.h"

#include <filesystem>
#include <system_error>

namespace orbelle::ui {

namespace {
constexpr char kLogTag[] = "menu";

// The names rowNamed accepts, each paired with its row.
constexpr struct {
    std::string_view name;
    MenuRow row;
} kRowNames[] = {
    {"browser", MenuRow::Browser}, {"settings", MenuRow::Settings}, {"bookmarks", MenuRow::Bookmarks},
    {"local-media", MenuRow::LocalMedia}, {"help", MenuRow::Help},   {"rate", MenuRow::Rate},
    {"about", MenuRow::About},
};

// Page types for defaultHomepage, matching the 0 index, 1 support and 2 browser numbering of
// MenuServices.
constexpr int kIndexPage = 0;
constexpr int kSupportPage = 1;
constexpr int kBrowserPage = 2;

// Everything before the first colon, e.g. "abc:def" gives "abc"; an address with no colon gives an
// empty scheme, which canOpenScheme is then asked about.
std::string schemeOf(const std::string& address) {
    const auto colon = address.find(':');
    return colon == std::string::npos ? std::string() : address.substr(0, colon);
}
} // namespace

// self_ owns a pointer to this so that callbacks can hold a weak_ptr to it; destroying the
// controller destroys self_ and expires those weak pointers.
MenuController::MenuController(MenuServices services, MenuHandoffs handoffs)
    : services_(std::move(services)), handoffs_(std::move(handoffs)),
      self_(std::make_shared<MenuController*>(this)) {}

MenuController::~MenuController() = default;

// Exact, case-sensitive comparison; any unlisted name returns nullopt.
std::optional<MenuRow> MenuController::rowNamed(std::string_view name) {
    for (const auto& entry : kRowNames)
        if (entry.name == name)
            return entry.row;
    return std::nullopt;
}

void MenuController::select(MenuRow row) {
    TIDELINK_MAIN_THREAD_ONLY();
    app::Navigator& navigator = services_.navigator;
    app::BrowserScreen* browser = services_.browser ? services_.browser() : nullptr;
    switch (row) {
    case MenuRow::Browser:
        // If another page is on top, the browser is brought back. If the browser is on top showing
        // the index homepage, the browser homepage loads. Otherwise nothing happens but closing
        // the menu.
        if (navigator.top() != app::Page::Browser) {
            // Back to the page as it was: no reload.
            navigator.show(app::Page::Browser);
        } else if (browser && browser->addressText() == services_.defaultHomepage(kIndexPage)) {
            browser->setAddressText(services_.defaultHomepage(kBrowserPage));
            browser->go();
        }
        break;
    case MenuRow::Settings:
        // Settings receives the current address before the browser is stopped.
        if (handoffs_.settings)
            handoffs_.settings(browser ? browser->addressText() : std::string());
        if (browser)
            browser->stop();
        navigator.show(app::Page::Settings);
        break;
    case MenuRow::Bookmarks:
        if (handoffs_.bookmarks)
            handoffs_.bookmarks(browser);
        navigator.show(app::Page::Bookmarks);
        break;
    case MenuRow::LocalMedia:
        if (handoffs_.localMedia)
            handoffs_.localMedia(browser);
        navigator.show(app::Page::LocalMedia);
        break;
    case MenuRow::Help:
        if (browser) {
            browser->setAddressText(services_.defaultHomepage(kSupportPage));
            browser->go();
        }
        navigator.show(app::Page::Browser);
        break;
    case MenuRow::Rate:
        // The review address is opened only when something handles its scheme; otherwise the case
        // is only logged.
        if (services_.canOpenScheme(schemeOf(services_.reviewAddress)))
            services_.openUri(services_.reviewAddress);
        else
            APPLOGI("nothing opens the review page");
        break;
    case MenuRow::About:
        navigator.show(app::Page::About);
        break;
    }
    // Every row ends here, Rate included when nothing opens it.
    navigator.closeMenu(true);
}

std::string MenuController::cannotSendMessage() const {
    TIDELINK_MAIN_THREAD_ONLY();
    return app::tr("Please set up a Mail account in the Settings app and try again.") + "\n\n" +
           app::tr("You can also use a third-party mail client and send your feedback to:") + "\n\n " +
           services_.supportEmail + "\n\n" + app::tr("We'd love to hear from you.");
}

void MenuController::showCannotSend() {
    services_.alerts.present(plainAlert(app::tr(kSendFeedbackTitle), cannotSendMessage()), nullptr);
}

void MenuController::sendFeedback() {
    TIDELINK_MAIN_THREAD_ONLY();
    // Without a mail account the cannot-send alert shows at once and no confirmation is asked.
    if (!services_.mail.canSendMail()) {
        showCannotSend();
        services_.navigator.closeMenu(true);
        return;
    }
    services_.alerts.present(Alert{std::nullopt, kBeforeContactingTitle, kBeforeContactingMessage,
                                   {"Contact Support", "Cancel"}, std::nullopt},
                             [weak = std::weak_ptr(self_)](const AlertAnswer& answer) {
                                 auto self = weak.lock();
                                 // Only button 0, "Contact Support", composes; Cancel, or a
                                 // controller already destroyed, does nothing.
                                 if (self && answer.button == 0)
                                     (*self)->contactSupport();
                             });
    // Unlike the no-mail path, the menu is closed with false while the confirmation alert is up.
    services_.navigator.closeMenu(false);
}

app::MailMessage MenuController::supportMail() const {
    TIDELINK_MAIN_THREAD_ONLY();
    app::DeviceReport::Facts facts = services_.deviceFacts();
    std::error_code ignored;
    // A missing or unreadable path leaves the flag false; the error code keeps the check from
    // throwing.
    facts.crashReportAttached = std::filesystem::is_regular_file(services_.crashReportPath, ignored);
    app::MailMessage message;
    message.recipient = services_.supportEmail;
    message.subject = app::DeviceReport::subject(services_.shortVersion);
    message.body = app::DeviceReport::body(facts);
    if (facts.crashReportAttached)
        message.attachment = services_.crashReportPath;
    return message;
}

app::MailMessage MenuController::videoReportMail(const std::string& video, const std::string& page) const {
    app::MailMessage message = supportMail();
    // The video and page lines go ahead of the usual device-report body.
    message.body = "Video: " + video + "\nPage: " + page + "\n\n" + message.body;
    return message;
}

void MenuController::contactSupport() {
    services_.mail.compose(supportMail(), [weak = std::weak_ptr(self_)](bool handedOff) {
        // Nothing says whether the mail was sent, so a hand-off is not thanked.
        auto self = weak.lock();
        // Only a failed hand-off shows the cannot-send alert.
        if (self && !handedOff)
            (*self)->showCannotSend();
    });
}

} // namespace orbelle::ui
