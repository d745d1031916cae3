/*
 * Runs the GTK application. on_startup builds the composition root and installs the action tables;
 * their callbacks reach controllers through the root's wirings and check for null, since the
 * screens appear later. The first activate or open calls launchOnce, which lets the delegate
 * launch and then adds the local-media, about and related-apps pages to the main window.
 * createWindow makes that window and the views sharing it, and openMainWindow adds the browser and
 * presents it. shuttingDown_ makes shutdownAndQuit run once, whether it is reached from the quit
 * action, a SIGTERM or SIGINT, or the lifecycle adapter.
 */
#include "ui/gtk/OrbelleApplication.h"

#include "app/base/AppSettings.h"
#include "app/base/BrowserScreen.h"
#include "app/base/GlibMainQueue.h"
#include "app/cast/CastSession.h"
#include "app/cast/PlayerClient.h"
#include "app/bookmarks/SyncFolder.h"
#include "app/base/AppLog.h"
#include "ui/base/AlertPresenter.h"
#include "ui/browser/screen/BrowserController.h"
#include "ui/cast/CastPicker.h"
#include "ui/cast/MediaControls.h"
#include "ui/cast/PlaybackBar.h"
#include "ui/cast/VideoHandoff.h"
#include "ui/gtk/AboutWindow.h"
#include "ui/gtk/Accessibility.h"
#include "ui/gtk/AppActions.h"
#include "ui/gtk/BrowserComposition.h"
#include "ui/gtk/BrowserPage.h"
#include "ui/gtk/BookmarksPage.h"
#include "ui/gtk/BookmarksPopover.h"
#include "ui/gtk/GtkAlertPresenter.h"
#include "ui/gtk/GtkIdleInhibitor.h"
#include "ui/gtk/IntroWindow.h"
#include "ui/gtk/LifecycleAdapter.h"
#include "ui/gtk/LocalMediaPage.h"
#include "ui/localmedia/LocalMediaController.h"
#include "ui/gtk/MainWindow.h"
#include "ui/gtk/ToastOverlay.h"
#include "ui/gtk/MenuAndSettings.h"
#include "ui/gtk/ShortcutsWindow.h"
#include "ui/gtk/StyleSheet.h"
#include "ui/settings/MenuController.h"
#include "ui/settings/SettingsController.h"
#include "ui/gtk/RelatedAppsPage.h"
#include "ui/bookmarks/BookmarksController.h"
#include "ui/intro/IntroController.h"
#include "ui/shell/BrowserWiring.h"
#include "ui/shell/CastWiring.h"
#include "ui/shell/CompositionRoot.h"
#include "ui/shell/LocalMediaWiring.h"
#include "ui/shell/MenuWiring.h"

#include <adwaita.h>
#include <glib-unix.h>
#include <giomm/dbusconnection.h>
#include <giomm/notification.h>
#include <glibmm/main.h>

#include <csignal>
#include <cstdio>

namespace orbelle::ui::gtk {
namespace {
constexpr char kLogTag[] = "shell";
} // namespace

// make_refptr_for_instance makes the reference-counted handle own the new object from the start.
Glib::RefPtr<OrbelleApplication> OrbelleApplication::create(std::string version, std::string executablePath,
                                                           ThemeChoice theme) {
    return Glib::make_refptr_for_instance<OrbelleApplication>(
        new OrbelleApplication(std::move(version), std::move(executablePath), theme));
}

// The environment variable is read into a choice and then removed, so later readers of GTK_THEME
// do not see it; an unset variable is read as an empty string.
ThemeChoice OrbelleApplication::takeGtkTheme() {
    const char* value = g_getenv("GTK_THEME");
    const ThemeChoice theme = themeChoice(value ? value : "");
    g_unsetenv("GTK_THEME");
    return theme;
}

// HANDLES_OPEN routes files and URIs given on the command line to on_open instead of on_activate.
OrbelleApplication::OrbelleApplication(std::string version, std::string executablePath, ThemeChoice theme)
    : Gtk::Application(kApplicationId, Gio::Application::Flags::HANDLES_OPEN),
      version_(std::move(version)),
      executablePath_(std::move(executablePath)),
      theme_(theme) {
    add_main_option_entry(OptionType::BOOL, "version", '\0', "Print the version and exit");
    // A handler of handle-local-options runs in the launching process. Returning a non-negative
    // status ends it there, and -1 lets startup go on.
    signal_handle_local_options().connect(sigc::mem_fun(*this, &OrbelleApplication::onLocalOptions), false);
}

OrbelleApplication::~OrbelleApplication() {
    // A zero id means that no source was added for that slot. Removing the others stops a later
    // signal from calling into a destroyed object.
    for (unsigned source : signalSources_) {
        if (source != 0) {
            g_source_remove(source);
        }
    }
}

void OrbelleApplication::printVersion(const std::string& version) {
    std::printf("orbelle %s\n", version.c_str());
    std::fflush(stdout);
}

// "--version" prints and exits with status 0 before the application registers; any other run
// returns -1 and continues.
int OrbelleApplication::onLocalOptions(const Glib::RefPtr<Glib::VariantDict>& options) {
    if (options->contains("version")) {
        printVersion(version_);
        return 0;
    }
    return -1;
}

void OrbelleApplication::on_startup() {
    Gtk::Application::on_startup();
    // The theme's stylesheet and the style manager: light or dark as the
    // desktop prefers.
    adw_init();
    // Desktop leaves the style manager following the desktop's preference; Dark or Light force
    // that scheme.
    if (theme_ != ThemeChoice::Desktop)
        adw_style_manager_set_color_scheme(adw_style_manager_get_default(), theme_ == ThemeChoice::Dark
                                                                                ? ADW_COLOR_SCHEME_FORCE_DARK
                                                                                : ADW_COLOR_SCHEME_FORCE_LIGHT);
    nameMenusWhenShown();
    // Only the primary instance gets here: it owns the bus name.
    mainQueue_ = std::make_unique<app::GlibMainQueue>();
    // delegate_ points into root_, so it stays valid only as long as root_ does.
    CompositionRoot::Options options;
    options.version = version_;
    options.executablePath = executablePath_;
    root_ = std::make_unique<CompositionRoot>(CompositionRoot::Edges{*mainQueue_}, app::AppPaths::fromEnvironment(),
                                              options);
    delegate_ = &root_->delegate();

    // These are the quit, menu toggle and alert-answer actions, in that order. The last two do
    // nothing before the window or the alert presenter exists.
    AppActions::install(*this, AppActionTable::shellTable({
                                   [this] { shutdownAndQuit(0); },
                                   [this] {
                                       if (mainWindow_) {
                                           mainWindow_->toggleMenu();
                                       }
                                   },
                                   [this](int index) {
                                       if (alerts_) {
                                           alerts_->answerTop(index);
                                       }
                                   },
                               }));
    AppActions::install(*this, AppActionTable::browserTable(browserCommands()));
    AppActions::install(*this, {AppActionTable::plain("bookmarks-sync", [this] { syncBookmarks(); })});
    // Casting a file can arrive before any activation, so it launches first, which creates the
    // local-media page. It returns quietly when the wiring has no controller.
    AppActions::install(*this, AppActionTable::localMediaTable([this](const std::string& path) {
                            launchOnce();
                            LocalMediaController* localMedia = root_->localMediaWiring().controller();
                            if (!localMedia || !mainWindow_)
                                return;
                            mainWindow_->show(app::Page::LocalMedia);
                            localMedia->castFile(path);
                        }));
    AppActions::install(*this, AppActionTable::castTable({
                                   [this] {
                                       if (CastPicker* picker = root_->castWiring().castPicker())
                                           picker->chooseDevice();
                                   },
                                   [this] {
                                       if (CastPicker* picker = root_->castWiring().castPicker())
                                           picker->disconnect();
                                   },
                                   [this](int row) { root_->browserWiring().pickFoundVideo(row); },
                               }));
    // The playback bar's buttons, as the bar would press them.
    const auto onBar = [this](void (PlaybackBar::*operation)()) {
        // For example, onBar(&PlaybackBar::pause) yields a callback that calls
        // media->bar().pause(), and does nothing while there are no media controls.
        return [this, operation] {
            if (MediaControls* media = root_->castWiring().mediaControls())
                (media->bar().*operation)();
        };
    };
    AppActions::install(*this, AppActionTable::playbackTable({
                                   onBar(&PlaybackBar::play),
                                   onBar(&PlaybackBar::pause),
                                   [this](std::int64_t seconds) {
                                       if (MediaControls* media = root_->castWiring().mediaControls())
                                           media->bar().seekCastMedia(seconds);
                                   },
                                   onBar(&PlaybackBar::fastForward),
                                   onBar(&PlaybackBar::rewind),
                                   onBar(&PlaybackBar::stop),
                               }));
    AppActions::install(*this, AppActionTable::menuTable({
                                   [this](const std::string& name) {
                                       // An unknown row name gives an empty result; it is logged
                                       // and ignored.
                                       auto row = MenuController::rowNamed(name);
                                       if (!row) {
                                           APPLOGW("no menu row named %s", name.c_str());
                                       } else if (MenuController* menu = root_->menuWiring().menuController()) {
                                           menu->select(*row);
                                       }
                                   },
                                   [this] {
                                       if (MenuController* menu = root_->menuWiring().menuController()) {
                                           menu->sendFeedback();
                                       }
                                   },
                                   [this] {
                                       if (SettingsController* settings = root_->menuWiring().settingsController()) {
                                           settings->updateAdblocker();
                                       }
                                   },
                               }));
    AppActions::installMenuShortcuts(*this);
    // The intro button action does nothing while no introduction window exists.
    AppActions::install(*this, AppActionTable::introTable([this] {
                                   if (intro_) {
                                       intro_->controller().buttonClicked();
                                   }
                               }));
    // Index 0 keeps the SIGTERM source and index 1 the SIGINT source, so the destructor can remove
    // both.
    for (auto [index, signum] : {std::pair{0, SIGTERM}, std::pair{1, SIGINT}}) {
        signalSources_[index] = g_unix_signal_add(
            signum,
            [](gpointer self) -> gboolean {
                APPLOGI("signal received: shutting down");
                static_cast<OrbelleApplication*>(self)->shutdownAndQuit(0);
                // The source stays installed; a second signal reaches shutdownAndQuit again and
                // returns at its shuttingDown_ guard.
                return G_SOURCE_CONTINUE;
            },
            this);
    }
}

// The first activation launches. Later ones, such as a second start of the program, go to the
// lifecycle adapter, which exists only after a launch.
void OrbelleApplication::on_activate() {
    if (launchOnce()) {
        return;
    }
    if (lifecycleAdapter_) {
        lifecycleAdapter_->activated();
    }
}

void OrbelleApplication::on_open(const type_vec_files& files, const Glib::ustring&) {
    // A running program comes forward for what it is given.
    if (!launchOnce() && lifecycleAdapter_)
        lifecycleAdapter_->activated();
    // A file with a local path opens as a file. Otherwise its URI is passed on unchanged.
    for (const Glib::RefPtr<Gio::File>& file : files) {
        std::string path = file->get_path();
        if (!path.empty()) {
            delegate_->openFile(path);
        } else {
            // GIO keeps a URI of a scheme it does not know as it was typed.
            delegate_->openUri(file->get_uri());
        }
    }
}

// Returns true only on the call that launched. The steps after delegate_->launch dereference
// mainWindow_ and alerts_, so that launch must have made them by then.
bool OrbelleApplication::launchOnce() {
    if (launched_ || shuttingDown_) {
        return false;
    }
    launched_ = true;
    delegate_->launch(*this);
    localMediaPage_ = std::make_unique<LocalMediaPage>(root_->localMediaWiring(), *mainWindow_, *alerts_,
                                                       mainWindow_->activityOverlay());
    mainWindow_->setPage(app::Page::LocalMedia, localMediaPage_->widget());
    lifecycleAdapter_ = std::make_unique<LifecycleAdapter>(*this, *mainWindow_, root_->lifecycle(),
                                                           [this] { shutdownAndQuit(0); });
    mainWindow_->setIntroPresenter([this] { presentIntro(); });
    mainWindow_->setHandOverTaker([this](app::Page page) { takeHandedOver(page); });
    mainWindow_->setTeller([this](const std::string& title, const std::string& message) {
        if (alerts_)
            alerts_->present(plainAlert(title, message), [](const AlertAnswer&) {});
    });
    aboutWindow_ = std::make_unique<AboutWindow>(*mainWindow_, version_);
    mainWindow_->setPageWindow(app::Page::About, [this] { aboutWindow_->present(); });
    // Nothing opens the related-apps page yet; it is there for the screen that will.
    relatedAppsPage_ = std::make_unique<RelatedAppsPage>(root_->menuWiring(), mainWindow_->activityOverlay());
    mainWindow_->setPage(app::Page::RelatedApps, relatedAppsPage_->widget());
    // The search and first intro wait for the window's first map. searchStarted_ keeps any later
    // map from repeating them.
    if (mainWindow_->window()->get_mapped()) {
        onWindowFirstMapped();
    } else {
        mainWindow_->window()->signal_map().connect(sigc::mem_fun(*this, &OrbelleApplication::onWindowFirstMapped));
    }
    return true;
}

void OrbelleApplication::onWindowFirstMapped() {
    if (searchStarted_) {
        return;
    }
    searchStarted_ = true;
    // Until the browser starts the player search at its load, the shell does.
    if (!root_->screens().browser) {
        root_->playerClient().search();
    }
    // Likewise the first introduction, which the browser presents at its load.
    if (!root_->screens().browser && !root_->settings().boolValue(app::setting::kShowIntroDone)) {
        mainWindow_->presentIntro();
        root_->settings().setBool(app::setting::kShowIntroDone, true);
    }
}

// Only the browser and local media take what was handed over; every other page ignores it.
void OrbelleApplication::takeHandedOver(app::Page page) {
    switch (page) {
    case app::Page::Browser:
        if (BrowserController* browser = root_->browserWiring().browserController())
            browser->checkExternUrl();
        return;
    case app::Page::LocalMedia:
        if (LocalMediaController* localMedia = root_->localMediaWiring().controller())
            localMedia->takeHandedOverFile();
        return;
    case app::Page::Settings:
    case app::Page::Bookmarks:
    case app::Page::About:
    case app::Page::RelatedApps:
        return;
    }
}

// An introduction still open is brought forward instead of made again.
void OrbelleApplication::presentIntro() {
    if (intro_ && !intro_->controller().dismissed()) {
        intro_->present();
        return;
    }
    // The dismissed one goes first: it gives its controller back to the root.
    intro_.reset();
    intro_ = std::make_unique<IntroWindow>(root_->menuWiring(), mainWindow_->window(), [this] {
        // Not from inside the view's own callback.
        Glib::signal_idle().connect_once([this] {
            // The check runs again at idle because presentIntro may have replaced the dismissed
            // window with a fresh one in the meantime; that new one must not be reset.
            if (intro_ && intro_->controller().dismissed()) {
                intro_.reset();
            }
        });
    });
    APPLOGI("introduction shown");
    intro_->present();
}

AlertPresenter* OrbelleApplication::alerts() {
    return alerts_.get();
}

// Order matters here. The shortcuts window must exist before joinWindow attaches to it, and
// alerts_ and the idle inhibitor must exist before MenuAndSettings and bookmarksSurroundings take
// them by reference.
void OrbelleApplication::createWindow() {
    mainWindow_ = std::make_unique<MainWindow>();
    mainWindow_->applyGeometry(WindowGeometry::load(root_->settings()));
    shortcutsWindow_ = std::make_unique<ShortcutsWindow>();
    joinWindow(*mainWindow_->window());
    // The window closed during a cast is made again at the return: each one
    // joins the application, or its menu button and every application
    // shortcut would stay dead.
    mainWindow_->signalWindowMade().connect(sigc::mem_fun(*this, &OrbelleApplication::joinWindow));
    idleInhibitor_ = std::make_unique<GtkIdleInhibitor>(*this, *mainWindow_);
    alerts_ = std::make_unique<GtkAlertPresenter>(*mainWindow_);
    menuAndSettings_ = std::make_unique<MenuAndSettings>(root_->menuWiring(), *mainWindow_, *alerts_, *idleInhibitor_);
    bookmarksPage_ =
        std::make_unique<BookmarksPage>(root_->menuWiring(), BookmarksMode::UnderMenu, bookmarksSurroundings());
    mainWindow_->setPage(app::Page::Bookmarks, bookmarksPage_->widget());
    bookmarksPopover_ = std::make_unique<BookmarksPopover>(root_->menuWiring(), bookmarksSurroundings());
    // The handler answers false, so the focused widget gets the key, when there are no media
    // controls or SpaceKey::command gives no command for this focus and cast state. Otherwise it
    // plays or pauses through the bar.
    mainWindow_->setSpaceKeyHandler([this](SpaceKey::Focus focus) {
        MediaControls* media = root_->castWiring().mediaControls();
        if (!media)
            return false;
        const app::CastSession& cast = root_->castSession();
        const auto command = SpaceKey::command(focus, cast.isMediaLoaded(), cast.isPlayingMedia());
        if (!command)
            return false;
        switch (*command) {
        case SpaceKey::Command::Play:
            media->bar().play();
            break;
        case SpaceKey::Command::Pause:
            media->bar().pause();
            break;
        }
        return true;
    });
}

void OrbelleApplication::joinWindow(Gtk::ApplicationWindow& window) {
    // Its size is kept as it closes.
    window.signal_hide().connect([this] { saveWindowGeometry(); });
    // add_window ties each toplevel to the application, so the application's actions work in it.
    add_window(window);
    shortcutsWindow_->attach(window);
}

// This reads alerts_ and mainWindow_, so it is valid only after createWindow has made both.
BookmarksPage::Surroundings OrbelleApplication::bookmarksSurroundings() {
    return {*alerts_, mainWindow_->activityOverlay(), mainWindow_.get()};
}

// The sync button of the page under the menu, which comes on top first.
void OrbelleApplication::syncBookmarks() {
    if (!bookmarksPage_) {
        return;
    }
    mainWindow_->show(app::Page::Bookmarks);
    // A page not yet mapped has not been told it appears, so viewWillAppear is called by hand
    // before the backup runs.
    if (!bookmarksPage_->widget().get_mapped()) {
        bookmarksPage_->controller().viewWillAppear();
    }
    bookmarksPage_->controller().backupAndRestore();
}

// This needs the window to exist, since the style sheet is bound to the window's display.
void OrbelleApplication::setupTheme() {
    styleSheet_ = std::make_unique<StyleSheet>(mainWindow_->window()->get_display());
}

// The popover is hooked to the browser page's button and settings get the browser's website data
// only after the composition exists. The window is presented last and returned as the navigator.
app::Navigator& OrbelleApplication::openMainWindow() {
    browser_ = std::make_unique<BrowserComposition>(root_->browserWiring(), *alerts_, *mainWindow_);
    root_->browserWiring().startBrowserScreen();
    bookmarksPopover_->attachTo(browser_->page().bookmarksButton());
    root_->menuWiring().settingsController()->setWebsiteData(&browser_->websiteData());
    mainWindow_->present();
    return *mainWindow_;
}

// Each command is built through on(), which calls the controller's member function only while a
// browser controller exists.
BrowserCommands OrbelleApplication::browserCommands() {
    // Each runs only once the browser exists.
    auto on = [this](void (BrowserController::*operation)()) {
        return [this, operation] {
            if (BrowserController* browser = root_->browserWiring().browserController())
                (browser->*operation)();
        };
    };
    return {
        [this](const std::string& text) {
            // The text becomes the address and is loaded at once.
            BrowserController* browser = root_->browserWiring().browserController();
            if (!browser)
                return;
            browser->setAddressText(text);
            browser->go();
        },
        on(&BrowserController::goBack),
        on(&BrowserController::goForward),
        on(&BrowserController::reload),
        [this] {
            // Escape in the side menu closes it and gives the keyboard back.
            if (mainWindow_ && mainWindow_->menuOpen() && mainWindow_->menuHasFocus()) {
                mainWindow_->closeMenu(false);
                return;
            }
            // Outside the menu, Escape cancels address editing if it is under way, and otherwise
            // stops loading.
            BrowserController* browser = root_->browserWiring().browserController();
            if (!browser)
                return;
            if (browser->isEditingAddress())
                browser->cancel();
            else
                browser->stop();
        },
        on(&BrowserController::goHome),
        on(&BrowserController::openFrameList),
        // Ctrl+L reaches the address field from any page.
        [this] {
            // The browser page is brought on top and the menu closed before the search, so the
            // address field is visible when it takes focus.
            BrowserController* browser = root_->browserWiring().browserController();
            if (!browser || !mainWindow_)
                return;
            mainWindow_->show(app::Page::Browser);
            mainWindow_->closeMenu(false);
            browser->search();
        },
        [this] {
            // The toast does nothing before openMainWindow has made the browser composition.
            if (browser_)
                browser_->toast().tap();
        },
    };
}

// This is called at each hide and at shutdown. It is skipped before startup set delegate_ or
// before the window exists.
void OrbelleApplication::saveWindowGeometry() {
    if (!mainWindow_ || !delegate_)
        return;
    const WindowGeometry geometry = mainWindow_->geometry();
    geometry.save(root_->settings());
    APPLOGI("window size %dx%d%s kept", geometry.width, geometry.height, geometry.maximized ? " maximised" : "");
}

// Alerts nobody saw become desktop notifications, so they are not lost when the process ends.
void OrbelleApplication::tellUnseenAlerts() {
    if (!alerts_)
        return;
    const std::vector<Alert> unseen = alerts_->unseen();
    // Each notification's id comes from its position; for example, the second unseen alert is sent
    // as unseen-alert-1, and an alert without a tag is logged as "-".
    for (std::size_t i = 0; i < unseen.size(); ++i) {
        const Alert& alert = unseen[i];
        auto notification = Gio::Notification::create(alert.title);
        notification->set_body(alert.message);
        send_notification("unseen-alert-" + std::to_string(i), notification);
        const std::string tag = alert.tag ? std::to_string(*alert.tag) : "-";
        APPLOGI("alert told by a desktop notification tag=%s title=\"%s\"", tag.c_str(), alert.title.c_str());
    }
    // Sent before the process ends, not only queued.
    if (!unseen.empty())
        if (const auto bus = get_dbus_connection())
            bus->flush_sync();
}

app::IdleInhibitor& OrbelleApplication::idleInhibitor() {
    return *idleInhibitor_;
}

// Only the first call does anything, and its status is the one kept. Unseen alerts and the window
// size are saved before the delegate shuts down, and the idle inhibition is released before quit.
void OrbelleApplication::shutdownAndQuit(int status) {
    if (shuttingDown_) {
        return;
    }
    shuttingDown_ = true;
    exitStatus_ = status;
    APPLOGI("shutting down");
    tellUnseenAlerts();
    saveWindowGeometry();
    if (delegate_) {
        delegate_->shutdown();
    }
    if (idleInhibitor_) {
        idleInhibitor_->uninhibit();
    }
    quit();
}

} // namespace orbelle::ui::gtk
