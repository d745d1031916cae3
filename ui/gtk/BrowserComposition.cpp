/*
 * Builds the browser screen's toolkit objects in a fixed order and hands them to the browser
 * wiring, which makes the controllers that drive them. The constructor creates the WebKit session,
 * its main view, the page around the view's widget, the toasts, the content rule store and then
 * the bottom bar's row and playback bar. It passes all of these, with callbacks for pop-ups,
 * external links, the connected TV and the application's activate and quit, to
 * attachBrowserScreen. Only after the controller exists does it give it to the page and bind the
 * buttons, page scripts and playback bar. The destructor cuts those links before detaching the
 * screen.
 */
#include "ui/gtk/BrowserComposition.h"

#include "app/base/AppLog.h"
#include "app/base/AppPaths.h"
#include "app/base/Resources.h"
#include "app/base/Localization.h"
#include "browser/PageScripts.h"
#include "browser/WebKitContentRuleStore.h"
#include "browser/WebKitSession.h"
#include "browser/WebKitView.h"
#include "browser/WebKitWebsiteData.h"
#include "ui/browser/screen/BrowserController.h"
#include "ui/browser/found/FoundVideosController.h"
#include "ui/cast/CastPicker.h"
#include "ui/cast/MediaControls.h"
#include "ui/gtk/BrowserPage.h"
#include "ui/gtk/FoundVideoRowView.h"
#include "ui/gtk/MainWindow.h"
#include "ui/gtk/PlaybackBarView.h"
#include "ui/gtk/SharePopover.h"
#include "ui/gtk/ToastOverlay.h"
#include "ui/shell/BrowserWiring.h"

#include <giomm/application.h>
#include <gtkmm/application.h>

namespace orbelle::ui::gtk {
namespace {
constexpr char kLogTag[] = "shell";

// Hands the address to the desktop's default handler through GIO. On failure it logs GIO's
// message, or an empty one when no error was set, frees the error and returns false.
bool openExternally(const std::string& uri) {
    GError* error = nullptr;
    if (g_app_info_launch_default_for_uri(uri.c_str(), nullptr, &error))
        return true;
    APPLOGW("no program took the address: %s", error ? error->message : "");
    if (error)
        g_error_free(error);
    return false;
}
} // namespace

BrowserComposition::BrowserComposition(BrowserWiring& wiring, AlertPresenter& alerts, MainWindow& window)
    : wiring_(wiring) {
    const app::AppPaths& paths = wiring.paths();
    session_ = std::make_unique<browser::WebKitSession>(
        browser::WebKitSession::Folders{paths.webData(), paths.cacheDir() + "/webkit"}, wiring.userAgent());
    // The main view comes from the session, so it is made with the session's folders and user
    // agent.
    mainView_ = session_->createView();
    toast_ = std::make_unique<ToastOverlay>();
    page_ = std::make_unique<BrowserPage>(mainView_->widget());
    page_->addOverlay(toast_->widget());
    // The rule store is given the session's content manager and the rules folder from the app
    // paths.
    contentRuleStore_ =
        std::make_unique<browser::WebKitContentRuleStore>(paths.contentRules(), session_->contentManager());
    // Must run before the screen is attached and before bindWidgets: both read row_ and
    // playbackBar_, which stay null until here.
    makeBottomBar();

    // The callbacks below copy these plain pointers instead of capturing this. They point at
    // objects this composition or the bottom bar holds, so they are only valid while this
    // composition lives.
    FoundVideoRowView* row = row_;
    PlaybackBarView* bar = playbackBar_;
    ActivityOverlay* activity = &window.activityOverlay();
    browser::WebKitSession* session = session_.get();
    browser::WebKitView* main = mainView_.get();
    // The wiring builds the screen's controllers over these parts and returns the browser
    // controller. Until setController below, the page drops the actions it forwards.
    BrowserController& controller = wiring.attachBrowserScreen(BrowserWiring::BrowserScreen{
        alerts,
        *page_,
        *mainView_,
        *toast_,
        *contentRuleStore_,
        &browser::WebKitContentRuleStore::readSource,
        FoundVideosController::RowView{[row](const FoundVideoRow::Content& content) { row->show(content); },
                                       [row] { return row->detail(); }},
        [session, main]() -> std::unique_ptr<WebView> { return session->createPopup(*main); },
        [activity] { activity->hide(); },
        [&window] { return window.top() == app::Page::Browser; },
        &openExternally,
        [&window](const std::optional<std::string>& tv) { window.setConnectedTv(tv); },
        CastWiring::MediaViews{
            *playbackBar_,
            [bar](bool shown) { bar->set_visible(shown); },
            [row](bool shown) { row->set_visible(shown); },
            [] {
                // The same way back as a second start: the lifecycle runs too.
                // (A hidden window may no longer name its application.)
                if (const auto application = Gio::Application::get_default())
                    application->activate();
            },
            [] {
                // The application's own way out.
                if (const auto application = Gio::Application::get_default())
                    application->activate_action("quit");
            },
        },
    });
    page_->setController(controller);
    // Made from the finished session; websiteData() dereferences it, so it is only usable once
    // construction is done.
    websiteData_ = std::make_unique<browser::WebKitWebsiteData>(*session_);
    window.setPage(app::Page::Browser, page_->widget());
    // Runs after the page has its controller. It connects the cast buttons, the row and the
    // playback bar to what the wiring holds.
    bindWidgets();
}

// Unhooks in this order before the members go. The playback bar stops pointing at the media
// controls, and the page scripts are destroyed so no page message reaches the found-video handler.
// The share popover then leaves the row, as GTK requires of a widget given a parent with
// set_parent, and only then does the wiring drop the screen.
BrowserComposition::~BrowserComposition() {
    // Nothing the page shows or runs calls into the controllers once they go.
    if (playbackBar_)
        playbackBar_->setController(nullptr);
    pageScripts_.reset();
    if (share_)
        share_->unparent();
    wiring_.detachBrowserScreen();
}

void BrowserComposition::makeBottomBar() {
    // Managed widgets belong to the box they are appended to, so row_ and playbackBar_ are plain
    // pointers kept alive by the bottom bar.
    row_ = Gtk::make_managed<FoundVideoRowView>();
    row_->set_hexpand(true);
    page_->bottomBar().append(*row_);
    // The frames button takes the found-videos bar height; -1 leaves its width to the layout.
    page_->framesButton().set_size_request(-1, FoundVideos::kFramesBarHeight);
    playbackBar_ = Gtk::make_managed<PlaybackBarView>();
    // Hidden until the media views' visibility callback shows it.
    playbackBar_->set_visible(false);
    page_->bottomBar().append(*playbackBar_);
}

void BrowserComposition::bindWidgets() {
    BrowserWiring* wiring = &wiring_;
    CastPicker* picker = wiring_.cast().castPicker();
    // The cast buttons call the wiring's cast picker directly, not through the page's forward.
    page_->castButton().signal_clicked().connect([picker] { picker->chooseDevice(); });
    page_->castNoneButton().signal_clicked().connect([picker] { picker->showNoCastDevice(); });
    row_->signalActivated().connect([wiring] { wiring->pickFoundVideo(); });
    row_->signalShareRequested().connect([this] { showSharePopover(); });

    pageScripts_ = std::make_unique<browser::PageScripts>(
        session_->contentManager(), &app::Resources::pageScript, [wiring](const std::string& name, ScriptValue body) {
            if (FoundVideosController* found = wiring->foundVideos())
                found->handleMessage(name, body);
        });
    // A partial install is only logged, and the screen is still built.
    if (!pageScripts_->complete())
        APPLOGE("the page scripts are not all installed");
    playbackBar_->setController(&wiring_.cast().mediaControls()->bar());
}

// Shows nothing when either controller is missing or the found videos have no first address. A
// previous popover is unparented before its replacement destroys it. The new one gets a Cast now
// entry ahead of its others and is parented to the row, so it pops up from it.
void BrowserComposition::showSharePopover() {
    FoundVideosController* found = wiring_.foundVideos();
    BrowserController* controller = wiring_.browserController();
    if (!found || !controller)
        return;
    const std::string video = found->firstVideoAddress();
    if (video.empty())
        return;
    if (share_)
        share_->unparent();
    share_ = std::make_unique<SharePopover>(video, controller->addressText());
    BrowserWiring* wiring = &wiring_;
    share_->prependActivity(app::tr("Cast now"), [wiring] { wiring->castNowFromShare(); });
    share_->set_parent(*row_);
    share_->popup();
}

WebsiteData& BrowserComposition::websiteData() {
    return *websiteData_;
}

} // namespace orbelle::ui::gtk
