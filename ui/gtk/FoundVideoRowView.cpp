#include "ui/gtk/FoundVideoRowView.h"

#include "app/base/Localization.h"
#include "ui/gtk/Accessibility.h"
#include "ui/shell/SpaceKey.h"

#include <gdkmm/frameclock.h>
#include <glibmm/markup.h>
#include <gtkmm/cssprovider.h>
#include <gtkmm/gestureclick.h>
#include <gtkmm/gesturelongpress.h>
#include <gtkmm/shortcutcontroller.h>

namespace orbelle::ui::gtk {
namespace {

constexpr unsigned kSlideMilliseconds = 200;
// The blink: waits 0.5 s, fades to 0.2 over 0.5 s and back over 0.5 s.
constexpr double kBlinkWait = 0.5;
constexpr double kBlinkHalf = 0.5;
constexpr double kBlinkLowest = 0.2;
// GTK's long press fires after half a second; the row wants a full one.
constexpr double kLongPressDelayFactor = 2.0;

// Menu or Shift+F10 opens a focused widget's context menu.
constexpr char kMenuKeys[] = "Menu|<Shift>F10";
constexpr char kShareKeys[] = "Share: Menu key or Shift+F10";

// The text and its image in one colour: symbolic icons take the CSS colour.
// The theme's text colour, dimmed as the theme dims, and the cast accent.
constexpr char kColours[] = ".found-video-black { color: @window_fg_color; }"
                            ".found-video-lightgrey { color: alpha(@window_fg_color, 0.55); }"
                            ".found-video-castblue { color: @accent_color; }"
                            ".found-video-error { color: @error_color; }";
constexpr const char* kColourClasses[] = {"found-video-black", "found-video-lightgrey", "found-video-castblue",
                                          "found-video-error"};

const char* colourClass(FoundVideoRow::Colour colour) {
    switch (colour) {
    case FoundVideoRow::Colour::Black:
        return kColourClasses[0];
    case FoundVideoRow::Colour::LightGrey:
        return kColourClasses[1];
    case FoundVideoRow::Colour::CastBlue:
        return kColourClasses[2];
    case FoundVideoRow::Colour::Error:
        return kColourClasses[3];
    }
    return kColourClasses[0];
}

const char* iconOf(FoundVideoRow::Image image) {
    switch (image) {
    case FoundVideoRow::Image::None:
        return "";
    case FoundVideoRow::Image::Play:
        return "media-playback-start-symbolic";
    case FoundVideoRow::Image::Pause:
        return "media-playback-pause-symbolic";
    }
    return "";
}

// What a screen reader says for the row: its text, then the video it names.
std::string spoken(const std::string& text, const std::string& detail) {
    return detail.empty() ? text : text + " " + detail;
}

} // namespace

FoundVideoRowView::FoundVideoRowView() {
    add_css_class("found-video-row");
    add_css_class("flat");
    // The window's Space plays or pauses the TV elsewhere; here it presses.
    g_object_set_data(G_OBJECT(gobj()), SpaceKey::kPressedBySpace, GINT_TO_POINTER(1));
    text_.set_xalign(0);
    for (auto& label : detailLabels_) {
        label.set_xalign(0);
        label.set_ellipsize(Pango::EllipsizeMode::MIDDLE);
        details_.add(label);
    }
    details_.set_transition_type(Gtk::StackTransitionType::SLIDE_UP);
    details_.set_transition_duration(kSlideMilliseconds);
    texts_.append(text_);
    texts_.append(details_);
    texts_.set_hexpand(true);
    content_.append(image_);
    content_.append(texts_);
    set_child(content_);
    // The row's name is its text and detail: its image and the detail's two
    // places add nothing to it.
    setPresentation(image_);
    for (auto& label : detailLabels_)
        gtk_accessible_update_property(GTK_ACCESSIBLE(details_.get_page(label)->gobj()), GTK_ACCESSIBLE_PROPERTY_LABEL,
                                       "", -1);
    auto colours = Gtk::CssProvider::create();
    colours->load_from_data(kColours);
    for (Gtk::Widget* widget : {static_cast<Gtk::Widget*>(&image_), static_cast<Gtk::Widget*>(&text_)})
        widget->get_style_context()->add_provider(colours, GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);

    // A click, Return, Enter or Space.
    signal_clicked().connect([this] {
        if (longPressed_) {
            longPressed_ = false;
            return;
        }
        activated_.emit();
    });
    auto click = Gtk::GestureClick::create();
    click->set_button(0);
    // The row owns the gesture: a handler holding it would keep it, and its
    // pending signals, past the row.
    Gtk::GestureClick* gesture = click.get();
    click->signal_released().connect([this, gesture](int, double, double) {
        if (gesture->get_current_button() == GDK_BUTTON_SECONDARY)
            shareRequested_.emit();
    });
    click->signal_pressed().connect([this, gesture](int, double, double) {
        if (gesture->get_current_button() == GDK_BUTTON_PRIMARY)
            longPressed_ = false;
        if (highlightsOnTap_)
            add_css_class("pressed");
    });
    click->signal_stopped().connect([this] { remove_css_class("pressed"); });
    click->signal_end().connect([this](Gdk::EventSequence*) { remove_css_class("pressed"); });
    auto longPress = Gtk::GestureLongPress::create();
    longPress->set_delay_factor(kLongPressDelayFactor);
    longPress->signal_pressed().connect([this](double, double) {
        // The release that follows is not a tap.
        longPressed_ = true;
        shareRequested_.emit();
    });
    // Both see a press's release before the button's own click gesture
    // claims it: a gesture that shares or loses that claim first never sees
    // the release, and its long press would follow a plain click.
    click->set_propagation_phase(Gtk::PropagationPhase::CAPTURE);
    longPress->set_propagation_phase(Gtk::PropagationPhase::CAPTURE);
    add_controller(click);
    add_controller(longPress);

    // The desktop's keys for a context menu, on the focused row: the share
    // popover, as a long press. A button offers a reader no action but its
    // click, so its description names the keys.
    auto share = Gtk::CallbackAction::create([this](Gtk::Widget&, const Glib::VariantBase&) {
        shareRequested_.emit();
        return true;
    });
    auto keys = Gtk::ShortcutController::create();
    keys->add_shortcut(Gtk::Shortcut::create(Gtk::ShortcutTrigger::parse_string(kMenuKeys), share));
    add_controller(keys);
    gtk_accessible_update_property(GTK_ACCESSIBLE(gobj()), GTK_ACCESSIBLE_PROPERTY_HAS_POPUP, TRUE,
                                   GTK_ACCESSIBLE_PROPERTY_KEY_SHORTCUTS, "Menu Shift+F10",
                                   GTK_ACCESSIBLE_PROPERTY_DESCRIPTION, app::tr(kShareKeys).c_str(), -1);
}

FoundVideoRowView::~FoundVideoRowView() {
    if (blinkTick_)
        remove_tick_callback(blinkTick_);
}

void FoundVideoRowView::show(const FoundVideoRow::Content& content) {
    auto markup = Glib::ustring::compose("<span%1%2>%3</span>",
                                         content.bold ? " weight=\"bold\" size=\"large\"" : "",
                                         content.italic ? " style=\"italic\" size=\"small\"" : "",
                                         Glib::Markup::escape_text(app::tr(content.text)));
    text_.set_markup(markup);
    for (const char* name : kColourClasses) {
        image_.remove_css_class(name);
        text_.remove_css_class(name);
    }
    image_.add_css_class(colourClass(content.colour));
    text_.add_css_class(colourClass(content.colour));
    text_.set_opacity(1.0);
    const char* icon = iconOf(content.image);
    if (*icon)
        image_.set_from_icon_name(icon);
    else
        image_.clear();
    image_.set_visible(*icon != '\0');
    highlightsOnTap_ = content.highlightsOnTap;
    if (content.detail)
        setDetail(*content.detail, content.slideIn);
    setAccessibleName(*this, spoken(text(), detail()));
    if (content.blink)
        blink();
}

std::string FoundVideoRowView::text() const {
    return text_.get_text();
}

std::string FoundVideoRowView::detail() const {
    return detailLabels_[shownDetail_].get_text();
}

void FoundVideoRowView::setDetail(const std::string& detail, bool slideIn) {
    if (!slideIn) {
        detailLabels_[shownDetail_].set_text(detail);
        return;
    }
    shownDetail_ = 1 - shownDetail_;
    detailLabels_[shownDetail_].set_text(detail);
    details_.set_visible_child(detailLabels_[shownDetail_]);
}

void FoundVideoRowView::blink() {
    if (blinkTick_)
        remove_tick_callback(blinkTick_);
    blinkStart_ = 0;
    blinkTick_ = add_tick_callback(sigc::mem_fun(*this, &FoundVideoRowView::blinkTick));
}

bool FoundVideoRowView::blinkTick(const Glib::RefPtr<Gdk::FrameClock>& clock) {
    const gint64 now = clock->get_frame_time();
    if (!blinkStart_)
        blinkStart_ = now;
    const double seconds = static_cast<double>(now - blinkStart_) / G_USEC_PER_SEC - kBlinkWait;
    if (seconds >= 2 * kBlinkHalf) {
        text_.set_opacity(1.0);
        blinkTick_ = 0;
        return false;
    }
    if (seconds > 0) {
        const double depth = seconds < kBlinkHalf ? seconds / kBlinkHalf : 2 - seconds / kBlinkHalf;
        text_.set_opacity(1.0 - depth * (1.0 - kBlinkLowest));
    }
    return true;
}

} // namespace orbelle::ui::gtk
