#pragma once

#include "app/base/Navigator.h"
#include "app/shell/AppDelegate.h"
#include "ui/base/AlertPresenter.h"
#include "ui/gtk/AppActions.h"
#include "ui/gtk/BookmarksPage.h"
#include "ui/shell/ThemeChoice.h"

#include <gtkmm/application.h>
#include <gtkmm/applicationwindow.h>

#include <memory>
#include <string>

namespace orbelle::app {
class GlibMainQueue;
} // namespace orbelle::app

namespace orbelle::ui {
class CompositionRoot;
} // namespace orbelle::ui

namespace orbelle::ui::gtk {

class BrowserComposition;
class BookmarksPopover;
class AboutWindow;
class GtkAlertPresenter;
class IntroWindow;
class RelatedAppsPage;
class GtkIdleInhibitor;
class LifecycleAdapter;
class LocalMediaPage;
class MainWindow;
class MenuAndSettings;
class ShortcutsWindow;
class StyleSheet;

// The desktop application: one instance per session (a second `orbelle`
// hands its URIs and files over and exits 0), the application delegate's
// window side, its actions, and the one shutdown path that app.quit,
// Ctrl+Q, SIGTERM, SIGINT and closing the window all take: close the player
// search, stop the servers, release the inhibitors, quit. The caller of
// run() then leaves with std::_Exit(exitStatus()).
class OrbelleApplication : public Gtk::Application, private app::AppDelegate::Shell {
public:
    static constexpr char kApplicationId[] = "org.orbelle.Orbelle";

    static Glib::RefPtr<OrbelleApplication> create(std::string version, std::string executablePath,
                                                   ThemeChoice theme = ThemeChoice::Desktop);
    // GTK_THEME's pick, taken out of the environment so that GTK loads no
    // theme of its own. Before any thread starts and before create().
    static ThemeChoice takeGtkTheme();
    ~OrbelleApplication() override;

    int exitStatus() const { return exitStatus_; }
    // For the screens later issues add; none before the launch.
    MainWindow* mainWindow() { return mainWindow_.get(); }
    // The browser screen; none before the launch.
    BrowserComposition* browser() { return browser_.get(); }
    AlertPresenter* alerts();
    // The bookmarks page under the side menu; none before the launch.
    BookmarksPage* bookmarksPage() { return bookmarksPage_.get(); }
    // The bookmarks popover for the browser's bookmarks button (attachTo).
    BookmarksPopover* bookmarksPopover() { return bookmarksPopover_.get(); }
    // The introduction while it is shown (none otherwise).
    IntroWindow* intro() { return intro_.get(); }
    // What --version prints on standard output.
    static void printVersion(const std::string& version);

protected:
    OrbelleApplication(std::string version, std::string executablePath, ThemeChoice theme);
    void on_startup() override;
    void on_activate() override;
    void on_open(const type_vec_files& files, const Glib::ustring& hint) override;

private:
    // AppDelegate::Shell
    void createWindow() override;
    void setupTheme() override;
    app::Navigator& openMainWindow() override;
    app::IdleInhibitor& idleInhibitor() override;

    int onLocalOptions(const Glib::RefPtr<Glib::VariantDict>& options);
    // Launches once; false when the launch already ran.
    bool launchOnce();
    void saveWindowGeometry();
    void shutdownAndQuit(int status);
    // What the window never showed (a failure while it was closed) is told
    // by the desktop before the program ends.
    void tellUnseenAlerts();
    void onWindowFirstMapped();
    // A toplevel of the main window (the first, and each made at a return)
    // joins the application.
    void joinWindow(Gtk::ApplicationWindow& window);
    BrowserCommands browserCommands();
    BookmarksPage::Surroundings bookmarksSurroundings();
    void syncBookmarks();
    void presentIntro();
    void takeHandedOver(app::Page page);

    std::string version_;
    std::string executablePath_;
    ThemeChoice theme_;
    std::unique_ptr<app::GlibMainQueue> mainQueue_;
    std::unique_ptr<CompositionRoot> root_;
    // The root's, for the life of the process.
    app::AppDelegate* delegate_ = nullptr;
    std::unique_ptr<MainWindow> mainWindow_;
    std::unique_ptr<ShortcutsWindow> shortcutsWindow_;
    std::unique_ptr<StyleSheet> styleSheet_;
    std::unique_ptr<GtkIdleInhibitor> idleInhibitor_;
    std::unique_ptr<GtkAlertPresenter> alerts_;
    std::unique_ptr<LifecycleAdapter> lifecycleAdapter_;
    std::unique_ptr<BrowserComposition> browser_;
    std::unique_ptr<BookmarksPage> bookmarksPage_;
    std::unique_ptr<BookmarksPopover> bookmarksPopover_;
    std::unique_ptr<LocalMediaPage> localMediaPage_;
    std::unique_ptr<MenuAndSettings> menuAndSettings_;
    std::unique_ptr<IntroWindow> intro_;
    std::unique_ptr<AboutWindow> aboutWindow_;
    std::unique_ptr<RelatedAppsPage> relatedAppsPage_;
    bool launched_ = false;
    bool shuttingDown_ = false;
    bool searchStarted_ = false;
    int exitStatus_ = 0;
    unsigned signalSources_[2] = {0, 0};
};

} // namespace orbelle::ui::gtk
