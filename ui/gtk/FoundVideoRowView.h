#pragma once

#include "ui/browser/found/FoundVideosController.h"

#include <gtkmm/box.h>
#include <gtkmm/button.h>
#include <gtkmm/image.h>
#include <gtkmm/label.h>
#include <gtkmm/stack.h>
#include <sigc++/signal.h>

#include <string>

namespace orbelle::ui::gtk {

// The found-video row in the bottom bar: image, text and detail, as a flat
// button (so a keyboard reaches it and Return, Enter or Space press it). A
// click selects it; a press of at least a second or a right click asks for
// the share popover.
class FoundVideoRowView : public Gtk::Button {
public:
    FoundVideoRowView();
    ~FoundVideoRowView() override;

    void show(const FoundVideoRow::Content& content);

    std::string text() const;
    std::string detail() const;

    sigc::signal<void()>& signalActivated() { return activated_; }
    sigc::signal<void()>& signalShareRequested() { return shareRequested_; }

private:
    void setDetail(const std::string& detail, bool slideIn);
    void blink();
    bool blinkTick(const Glib::RefPtr<Gdk::FrameClock>& clock);

    Gtk::Box content_{Gtk::Orientation::HORIZONTAL, 8};
    Gtk::Image image_;
    Gtk::Box texts_{Gtk::Orientation::VERTICAL};
    Gtk::Label text_;
    // Two labels: the new detail slides in over the old one.
    Gtk::Stack details_;
    Gtk::Label detailLabels_[2];
    int shownDetail_ = 0;
    bool highlightsOnTap_ = false;
    // A long press asked for the share popover: its release is no tap.
    bool longPressed_ = false;
    guint blinkTick_ = 0;
    gint64 blinkStart_ = 0;
    sigc::signal<void()> activated_;
    sigc::signal<void()> shareRequested_;
};

} // namespace orbelle::ui::gtk
