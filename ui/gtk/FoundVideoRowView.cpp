#include "ui/gtk/FoundVideoRowView.h"

#include "app/base/Localization.h"
#include "ui/shell/SpaceKey.h"

#include <gdkmm/frameclock.h>
#include <glibmm/markup.h>
#include <gtkmm/cssprovider.h>
#include <gtkmm/eventcontrollerkey.h>
#include <gtkmm/gestureclick.h>
#include <gtkmm/gesturelongpress.h>

namespace orbelle::ui::gtk {
namespace {

constexpr unsigned kSlideMilliseconds = 200;
// The blink: waits 0.5 s, fades to 0.2 over 0.5 s and back over 0.5 s.
constexpr double kBlinkWait = 0.5;
constexpr double kBlinkHalf = 0.5;
constexpr double kBlinkLowest = 0.2;
// GTK's long press fires after half a second; the row wants a full one.
constexpr double kLongPressDelayFactor = 2.0;

// The text and its image in one colour: symbolic icons take the CSS colour.
// The theme's text colour, dimmed as the theme dims, and the cast accent.
constexpr char kColours[] = ".found-video-black { color: @window_fg_color; }"
                            ".found-video-lightgrey { color: alpha(@window_fg_color, 0.55); }"
                            ".found-video-castblue { color: @accent_color; }"
                            ".found-video-error { color: @error_color; }"
                            ".found-video-row:focus-visible { outline: 2px solid alpha(@accent_color, 0.5);"
                            " outline-offset: -2px; border-radius: 6px; }";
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

} // namespace

FoundVideoRowView::FoundVideoRowView() : Gtk::Box(Gtk::Orientation::HORIZONTAL, 8) {
    add_css_class("found-video-row");
    // A keyboard reaches and presses it as a button: Return, Enter or Space.
    g_object_set(gobj(), "accessible-role", GTK_ACCESSIBLE_ROLE_BUTTON, nullptr);
    set_focusable(true);
    g_object_set_data(G_OBJECT(gobj()), SpaceKey::kPressedBySpace, GINT_TO_POINTER(1));
    auto keys = Gtk::EventControllerKey::create();
    keys->signal_key_pressed().connect(
        [this](guint keyval, guint, Gdk::ModifierType state) {
            const auto modifiers = Gdk::ModifierType::CONTROL_MASK | Gdk::ModifierType::ALT_MASK |
                                   Gdk::ModifierType::SHIFT_MASK | Gdk::ModifierType::SUPER_MASK;
            if ((state & modifiers) != Gdk::ModifierType{})
                return false;
            switch (keyval) {
            case GDK_KEY_Return:
            case GDK_KEY_KP_Enter:
            case GDK_KEY_ISO_Enter:
            case GDK_KEY_space:
            case GDK_KEY_KP_Space:
                activated_.emit();
                return true;
            default:
                return false;
            }
        },
        false);
    add_controller(keys);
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
    append(image_);
    append(texts_);
    auto colours = Gtk::CssProvider::create();
    colours->load_from_data(kColours);
    for (Gtk::Widget* widget : {static_cast<Gtk::Widget*>(this), static_cast<Gtk::Widget*>(&image_),
                                static_cast<Gtk::Widget*>(&text_)})
        widget->get_style_context()->add_provider(colours, GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);

    auto click = Gtk::GestureClick::create();
    click->set_button(0);
    click->signal_released().connect([this, click](int, double, double) {
        if (click->get_current_button() == GDK_BUTTON_SECONDARY)
            shareRequested_.emit();
        else if (click->get_current_button() == GDK_BUTTON_PRIMARY)
            activated_.emit();
    });
    click->signal_pressed().connect([this](int, double, double) {
        if (highlightsOnTap_)
            add_css_class("pressed");
    });
    click->signal_stopped().connect([this] { remove_css_class("pressed"); });
    click->signal_end().connect([this](Gdk::EventSequence*) { remove_css_class("pressed"); });
    add_controller(click);

    auto longPress = Gtk::GestureLongPress::create();
    longPress->set_delay_factor(kLongPressDelayFactor);
    longPress->signal_pressed().connect([this, click](double, double) {
        // The click that follows is not a tap.
        click->reset();
        shareRequested_.emit();
    });
    add_controller(longPress);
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
