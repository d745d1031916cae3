#pragma once

#include "ui/settings/SettingsView.h"

#include <gtkmm/box.h>
#include <gtkmm/button.h>
#include <gtkmm/entry.h>
#include <gtkmm/filechoosernative.h>
#include <gtkmm/label.h>
#include <gtkmm/progressbar.h>
#include <gtkmm/scrolledwindow.h>
#include <gtkmm/switch.h>
#include <gtkmm/togglebutton.h>

#include <array>
#include <string>
#include <vector>

namespace orbelle::ui {
class SettingsController;
}

namespace orbelle::ui::gtk {

// The settings screen's widgets. GTK reports programmatic changes like the
// user's, so every handler is blocked while the controller sets a control:
// showing the page never writes a setting. The start-page field refuses
// edits inside its scheme prefix where the text changes (on the entry's
// delegate), so no binding or clipboard path gets around it. The page
// loads the stored values each time it is mapped.
class SettingsPage final : public SettingsView {
public:
    explicit SettingsPage(SettingsController& controller);
    ~SettingsPage() override;
    SettingsPage(const SettingsPage&) = delete;
    SettingsPage& operator=(const SettingsPage&) = delete;

    Gtk::Widget& widget() { return root_; }

    // SettingsView
    void setSwitch(SettingsSwitch which, bool on) override;
    void selectIntervalSegment(int segment) override;
    void setHomepageText(const std::string& text) override;
    std::string homepageText() const override;
    void beginHomepageEditing() override;
    void endHomepageEditing() override;
    void setVersionText(const std::string& text) override;
    void setSyncFolderText(const std::string& text) override;
    void setButtonBusy(SettingsButton which, std::optional<std::string> busyTitle) override;
    void setUpdateProgress(std::optional<double> fraction) override;

    // For tests: the controls as the user reaches them.
    Gtk::Entry& homepageEntry() { return homepage_; }
    Gtk::Switch& switchWidget(SettingsSwitch which) { return switches_[static_cast<size_t>(which)].widget; }
    Gtk::ToggleButton& intervalButton(int segment) { return interval_[static_cast<size_t>(segment)].widget; }
    Gtk::Button& button(SettingsButton which);
    const Gtk::ProgressBar& progressBar() const { return progress_; }

private:
    struct SwitchRow {
        Gtk::Switch widget;
        sigc::connection changed;
    };
    struct Segment {
        Gtk::ToggleButton widget;
        sigc::connection toggled;
    };
    // Blocks every handler for one programmatic change.
    class Quiet;
    friend class Quiet;

    void buildHomepageRows();
    void buildSwitchRow(SettingsSwitch which, const char* caption);
    void buildIntervalRow();
    void buildButtonRows();
    void buildSyncFolderRow();
    void appendRow(const char* caption, Gtk::Widget& control);
    Gtk::Label& appendSection(const char* caption);
    void endEditing();
    void chooseSyncFolder();

    // Stops the signal when the controller refuses the change.
    void vetoChange(void* editable, const char* signal, int location, int length, const std::string& replacement);
    void setQuiet(bool quiet);

    SettingsController& controller_;
    Gtk::ScrolledWindow root_;
    Gtk::Box content_{Gtk::Orientation::VERTICAL};
    std::vector<std::unique_ptr<Gtk::Widget>> decorations_;

    Gtk::Entry homepage_;
    Gtk::Box homepageButtons_{Gtk::Orientation::HORIZONTAL};
    Gtk::Button setCurrentPage_{"Set current page"};
    Gtk::Button restoreDefault_{"Restore default"};
    void* delegate_ = nullptr;
    unsigned long insertHandler_ = 0;
    unsigned long deleteHandler_ = 0;
    bool editing_ = false;
    // The field's text changed while editing (a change of ours is not one).
    bool edited_ = false;
    sigc::connection homepageChanged_;

    std::array<SwitchRow, 6> switches_;
    Gtk::Box intervalBox_{Gtk::Orientation::HORIZONTAL};
    std::array<Segment, 3> interval_;

    Gtk::Box updateBox_{Gtk::Orientation::VERTICAL};
    Gtk::Button update_;
    Gtk::Label version_;
    Gtk::ProgressBar progress_;
    Gtk::Button clearCache_;
    Gtk::Button deleteCookies_;
    std::array<std::string, 3> buttonTitles_;

    Gtk::Box syncBox_{Gtk::Orientation::HORIZONTAL};
    Gtk::Label syncFolder_;
    Gtk::Button chooseSyncFolder_{"Choose..."};
    // While it is open; let go as it answers.
    Glib::RefPtr<Gtk::FileChooserNative> chooser_;

    std::vector<sigc::connection> connections_;
};

} // namespace orbelle::ui::gtk
