#pragma once

#include "ui/localmedia/LocalMediaView.h"

#include <gtkmm/box.h>
#include <gtkmm/button.h>
#include <gtkmm/filechoosernative.h>
#include <gtkmm/gridview.h>
#include <gtkmm/progressbar.h>
#include <gtkmm/scrolledwindow.h>
#include <gtkmm/stack.h>
#include <gtkmm/stringlist.h>
#include <gtkmm/togglebutton.h>
#include <gtkmm/window.h>
#include <sigc++/connection.h>

#include <map>
#include <vector>

namespace orbelle::ui {
class ActivityOverlay;
class AlertPresenter;
class LocalMediaWiring;
class LocalMediaController;
} // namespace orbelle::ui

namespace orbelle::ui::gtk {

class MainWindow;

// The local-media screen: source buttons, the file picker and the cache
// button above a 2-px progress bar and a grid of the source's items, bound
// to the controller the local-media wiring makes for it; it appears and
// disappears with its page.
class LocalMediaPage : public ui::LocalMediaView {
public:
    // The empty state's words under its title, and its button.
    static constexpr char kReadsFolder[] = "Orbelle looks for them in this folder:";
    static constexpr char kOpenFile[] = "Open a File…";

    LocalMediaPage(LocalMediaWiring& wiring, MainWindow& parent, AlertPresenter& alerts, ui::ActivityOverlay& activity);
    ~LocalMediaPage() override;
    LocalMediaPage(const LocalMediaPage&) = delete;
    LocalMediaPage& operator=(const LocalMediaPage&) = delete;

    Gtk::Widget& widget() { return box_; }
    LocalMediaController& controller() { return *controller_; }

    // LocalMediaView
    void setTitle(const std::string& title) override;
    void reloadAll() override;
    void reloadCell(std::size_t index) override;
    void setProgress(double fraction) override;
    void setBusy(bool busy) override;
    void setCellSize(int side) override;
    void setEmptyFolder(const std::optional<EmptyFolder>& empty) override;
    void showItemSheet(const std::vector<std::string>& buttons) override;
    void showPicker() override;
    void playLocal(const std::string& path) override;

private:
    Gtk::Widget& makeCell();
    void bindCell(Gtk::Widget& cell, std::size_t index);
    // A window of the page's own, over its window; GTK destroys it when it
    // closes, and `holder` forgets it then (until `gone` is cut).
    void makeOwnWindow(Gtk::Window*& holder, sigc::connection& gone);
    void closeSheet();
    void closePlayer();
    // The grid follows the width of the main window's toplevel (each one
    // made at a return too).
    void watchWidth(Gtk::Window& window);

    LocalMediaWiring& wiring_;
    MainWindow& parent_;
    sigc::connection widthWatch_;
    sigc::connection windowMade_;
    ui::ActivityOverlay& activity_;
    // The wiring's, while the page lives.
    LocalMediaController* controller_ = nullptr;

    Gtk::Box box_{Gtk::Orientation::VERTICAL};
    Gtk::Box bar_{Gtk::Orientation::HORIZONTAL};
    std::vector<Gtk::ToggleButton*> sourceButtons_;
    Gtk::Button filesButton_;
    Gtk::Button clearButton_;
    Gtk::ProgressBar progress_;
    // The grid, or the empty state in its place.
    Gtk::Stack content_;
    Gtk::ScrolledWindow scroller_;
    // An AdwStatusPage, owned by content_.
    GtkWidget* emptyPage_ = nullptr;
    Gtk::Button openFileButton_;
    Glib::RefPtr<Gtk::StringList> rows_;
    Gtk::GridView grid_;
    // The cells bound now, by index: a changed item is shown again in place.
    std::map<std::size_t, Gtk::Widget*> bound_;
    int cellSide_ = 118;
    // Made managed and destroyed when closed, never hidden and kept: a
    // hidden window stays among GTK's windows, where a screen reader still
    // reaching for it crashes the program.
    Gtk::Window* sheet_ = nullptr;
    Gtk::Window* player_ = nullptr;
    sigc::connection sheetGone_;
    sigc::connection playerGone_;
    // While it is open, and let go as it answers: its dialog, hidden, stays
    // among GTK's windows as long as it lives.
    Glib::RefPtr<Gtk::FileChooserNative> picker_;
    bool updatingButtons_ = false;
};

} // namespace orbelle::ui::gtk
