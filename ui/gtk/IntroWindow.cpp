/*
 * Builds the introduction window and renders the slides its controller hands it. Each slide
 * becomes an icon, a title and a detail label in a sliding stack, named by its index, with a row
 * of dots marking the visible page. The controller is attached through the menu wiring and loaded
 * only after every widget and handler is set up, so its first showSlides call finds a finished
 * window. Page changes flow from the stack's visible child to the indicator and back to the
 * controller. The destructor disconnects both watches before hiding the window and detaching from
 * the wiring.
 */
#include "ui/gtk/IntroWindow.h"

#include "ui/gtk/Accessibility.h"
#include "ui/gtk/CloseKeys.h"
#include "ui/intro/IntroController.h"
#include "ui/shell/MenuWiring.h"

#include <glibmm/main.h>
#include <glibmm/markup.h>
#include <gtkmm/image.h>

#include <string>

namespace orbelle::ui::gtk {
namespace {
constexpr unsigned kSlideMs = 300;
constexpr int kLogoPixels = 128;

// Stack child names are "slide" plus the index, so page 2 is "slide2"; visibleChildChanged maps
// names back to indexes the same way.
std::string slideName(std::size_t page) {
    return "slide" + std::to_string(page);
}

std::unique_ptr<Gtk::Widget> makeSlide(const IntroSlide& slide) {
    auto box = std::make_unique<Gtk::Box>(Gtk::Orientation::VERTICAL, 16);
    box->set_margin(32);
    box->set_valign(Gtk::Align::CENTER);
    auto* image = Gtk::make_managed<Gtk::Image>();
    // An image of "Logo" stands for the application icon; any other value is used as an icon name
    // as it is.
    image->set_from_icon_name(slide.image == "Logo" ? IntroWindow::kLogoIcon : slide.image);
    image->set_pixel_size(kLogoPixels);
    box->append(*image);
    auto* title = Gtk::make_managed<Gtk::Label>(slide.title);
    title->add_css_class("title-1");
    title->set_selectable(slide.titleSelectable);
    box->append(*title);
    auto* detail = Gtk::make_managed<Gtk::Label>();
    detail->set_wrap(true);
    detail->set_max_width_chars(60);
    detail->set_justify(Gtk::Justification::CENTER);
    if (slide.link.empty()) {
        detail->set_text(slide.detail);
    } else {
        // The address inside the text becomes its link.
        std::string markup;
        // Only the first occurrence of the link becomes a hyperlink, and every piece is escaped so
        // markup characters show literally. For example, detail "read ab here" with link "ab"
        // gives the escaped "read ", then the anchor around "ab", then " here".
        const std::size_t at = slide.detail.find(slide.link);
        if (at == std::string::npos) {
            // A link that does not appear in the text leaves the text plain, with no hyperlink.
            markup = Glib::Markup::escape_text(slide.detail);
        } else {
            markup = Glib::Markup::escape_text(slide.detail.substr(0, at)) + "<a href=\"" +
                     Glib::Markup::escape_text(slide.link) + "\">" + Glib::Markup::escape_text(slide.link) + "</a>" +
                     Glib::Markup::escape_text(slide.detail.substr(at + slide.link.size()));
        }
        detail->set_markup(markup);
    }
    detail->set_selectable(slide.detailSelectable);
    box->append(*detail);
    return box;
}
} // namespace

IntroWindow::IntroWindow(MenuWiring& wiring, Gtk::Window* parent, std::function<void()> finished)
    : wiring_(wiring) {
    setDialogRole(window_);
    if (parent)
        window_.set_transient_for(*parent);
    window_.set_modal(true);
    window_.set_title("Welcome to Orbelle");
    window_.set_default_size(640, 520);
    window_.add_css_class("orbelle-main");
    window_.add_css_class("orbelle-intro");
    stack_.set_transition_type(Gtk::StackTransitionType::SLIDE_LEFT_RIGHT);
    stack_.set_transition_duration(kSlideMs);
    stack_.set_vexpand(true);
    indicator_.add_css_class("dim-label");
    button_.set_halign(Gtk::Align::CENTER);
    button_.set_margin_bottom(24);
    button_.add_css_class("suggested-action");
    button_.signal_clicked().connect([this] { controller_->buttonClicked(); });
    column_.append(stack_);
    column_.append(indicator_);
    column_.append(button_);
    window_.set_child(column_);
    pageWatch_ = stack_.property_visible_child().signal_changed().connect([this] { visibleChildChanged(); });
    // Closing it (its close button, Escape, Ctrl+W) ends it as its last
    // button does; the controller hides the window.
    closeWatch_ = window_.signal_close_request().connect(
        [this] {
            controller_->close();
            // Returning true stops the default close, so the window stays until the controller
            // dismisses it.
            return true;
        },
        false);
    CloseKeys::attach(window_);
    controller_ = &wiring_.attachIntro({*this, std::move(finished)});
    controller_->load();
}

IntroWindow::~IntroWindow() {
    pageWatch_.disconnect();
    closeWatch_.disconnect();
    window_.hide();
    wiring_.detachIntro();
}

void IntroWindow::present() {
    window_.present();
}

std::string IntroWindow::buttonTitle() const {
    return button_.get_label();
}

void IntroWindow::showSlides(const std::vector<IntroSlide>& slides) {
    // The old slides leave the stack before their owners free them, so the stack never holds a
    // destroyed widget.
    for (const std::unique_ptr<Gtk::Widget>& slide : slides_) {
        stack_.remove(*slide);
    }
    slides_.clear();
    for (std::size_t page = 0; page < slides.size(); ++page) {
        slides_.push_back(makeSlide(slides[page]));
        stack_.add(*slides_.back(), slideName(page));
    }
    // A single slide shows no dots.
    indicator_.set_visible(slides.size() > 1);
    // The indicator restarts on the first page; with no slides its text is empty.
    updateIndicator(0);
}

void IntroWindow::setButtonTitle(const std::string& title) {
    button_.set_label(title);
}

void IntroWindow::pageTo(std::size_t page) {
    // Indexes past the last slide are ignored.
    if (page < slides_.size()) {
        stack_.set_visible_child(slideName(page));
    }
}

void IntroWindow::dismiss(std::function<void()> whenGone) {
    window_.hide();
    // whenGone runs from a later idle of the main loop, not inside this call, after the window is
    // hidden.
    Glib::signal_idle().connect_once([whenGone = std::move(whenGone)] { whenGone(); });
}

void IntroWindow::visibleChildChanged() {
    const std::string name = stack_.get_visible_child_name();
    // A name that matches no slide is ignored, so neither the indicator nor the controller moves.
    for (std::size_t page = 0; page < slides_.size(); ++page) {
        if (name == slideName(page)) {
            updateIndicator(page);
            controller_->pageChanged(page);
            return;
        }
    }
}

void IntroWindow::updateIndicator(std::size_t page) {
    std::string dots;
    for (std::size_t index = 0; index < slides_.size(); ++index) {
        // One filled circle for the current page and hollow ones for the rest, separated by single
        // spaces; with three slides on page 1, the middle circle is filled.
        dots += index == page ? "\u25CF" : "\u25CB";
        if (index + 1 < slides_.size()) {
            dots += ' ';
        }
    }
    indicator_.set_text(dots);
}

} // namespace orbelle::ui::gtk
