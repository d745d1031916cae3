#include "ui/gtk/GtkAlertPresenter.h"

#include "app/base/AppLog.h"

#include <gtkmm.h>

#include <algorithm>
#include <string>

namespace orbelle::ui::gtk {
namespace {
constexpr char kLogTag[] = "alerts";
constexpr int kSpacing = 12;
constexpr int kMargin = 18;
constexpr int kMessageWidthChars = 40;
} // namespace

struct GtkAlertPresenter::Shown {
    Alert alert;
    AnswerHandler onAnswer;
    Gtk::Window window;
    Gtk::Box content{Gtk::Orientation::VERTICAL, kSpacing};
    Gtk::Label title;
    Gtk::Label message;
    Gtk::Entry entry;
    Gtk::Box buttons{Gtk::Orientation::HORIZONTAL, kSpacing / 2};
    std::vector<std::unique_ptr<Gtk::Button>> buttonWidgets;
};

struct GtkAlertPresenter::Idle {
    sigc::connection connection;
};

GtkAlertPresenter::GtkAlertPresenter(Gtk::Window& parent) : parent_(parent), releaseIdle_(std::make_unique<Idle>()) {}

GtkAlertPresenter::~GtkAlertPresenter() {
    releaseIdle_->connection.disconnect();
}

void GtkAlertPresenter::present(Alert alert, AnswerHandler onAnswer) {
    auto shown = std::make_unique<Shown>();
    shown->alert = std::move(alert);
    shown->onAnswer = std::move(onAnswer);
    Shown* raw = shown.get();
    const Alert& a = raw->alert;

    raw->window.set_transient_for(parent_);
    raw->window.set_modal(true);
    raw->window.set_resizable(false);
    raw->window.set_deletable(false);
    raw->window.set_title(a.title);
    raw->window.add_css_class("orbelle-alert");
    // Only a button answers an alert.
    raw->window.signal_close_request().connect([] { return true; }, false);

    raw->content.set_margin(kMargin);
    raw->title.set_markup("<b>" + Glib::Markup::escape_text(a.title) + "</b>");
    raw->title.set_wrap(true);
    raw->title.set_max_width_chars(kMessageWidthChars);
    raw->content.append(raw->title);
    if (!a.message.empty()) {
        raw->message.set_text(a.message);
        raw->message.set_wrap(true);
        raw->message.set_max_width_chars(kMessageWidthChars);
        raw->content.append(raw->message);
    }
    if (a.textField) {
        raw->entry.set_text(*a.textField);
        raw->content.append(raw->entry);
    }
    raw->buttons.set_halign(Gtk::Align::END);
    raw->buttons.set_homogeneous(true);
    for (size_t index = 0; index < a.buttons.size(); ++index) {
        auto button = std::make_unique<Gtk::Button>(a.buttons[index]);
        button->signal_clicked().connect(
            [this, raw, index] { answer(raw, static_cast<int>(index)); });
        raw->buttons.append(*button);
        raw->buttonWidgets.push_back(std::move(button));
    }
    raw->content.append(raw->buttons);
    raw->window.set_child(raw->content);

    std::string tag = a.tag ? std::to_string(*a.tag) : "-";
    APPLOGI("alert shown tag=%s title=\"%s\" message=\"%s\"", tag.c_str(), a.title.c_str(), a.message.c_str());
    open_.push_back(std::move(shown));
    raw->window.present();
}

bool GtkAlertPresenter::answerTop(int button) {
    if (open_.empty()) {
        APPLOGW("alert answer %d: no alert is shown", button);
        return false;
    }
    Shown* top = open_.back().get();
    if (button < 0 || static_cast<size_t>(button) >= top->alert.buttons.size()) {
        APPLOGW("alert answer %d: the alert has %zu buttons", button, top->alert.buttons.size());
        return false;
    }
    answer(top, button);
    return true;
}

size_t GtkAlertPresenter::count() const {
    return open_.size();
}

void GtkAlertPresenter::answer(Shown* shown, int button) {
    auto it = std::find_if(open_.begin(), open_.end(), [shown](const auto& open) { return open.get() == shown; });
    if (it == open_.end()) {
        return;  // a second press before the window went away
    }
    std::unique_ptr<Shown> closing = std::move(*it);
    open_.erase(it);
    closing->window.set_visible(false);
    AlertAnswer answer{closing->alert.tag, button,
                       closing->alert.textField ? std::string(closing->entry.get_text()) : std::string()};
    AnswerHandler onAnswer = std::move(closing->onAnswer);
    // The pressed button is still in its signal: the window goes later.
    closed_.push_back(std::move(closing));
    if (!releaseIdle_->connection.connected()) {
        releaseIdle_->connection = Glib::signal_idle().connect([this] {
            releaseClosed();
            return false;
        });
    }
    if (onAnswer) {
        onAnswer(answer);
    }
}

void GtkAlertPresenter::releaseClosed() {
    closed_.clear();
}

} // namespace orbelle::ui::gtk
