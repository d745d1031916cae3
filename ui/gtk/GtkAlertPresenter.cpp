#include "ui/gtk/GtkAlertPresenter.h"

#include "app/base/AppLog.h"
#include "ui/gtk/Accessibility.h"
#include "ui/gtk/AlertRoles.h"
#include "ui/gtk/MainWindow.h"

#include <adwaita.h>
#include <gtkmm.h>
#include <gtkmm/scrolledwindow.h>

#include <algorithm>
#include <string>

namespace orbelle::ui::gtk {
namespace {
constexpr char kLogTag[] = "alerts";

std::string responseId(std::size_t index) {
    return std::to_string(index);
}

// Response labels read an underscore as a mnemonic mark; a TV's or a page's
// name is shown as it is.
std::string literalLabel(const std::string& text) {
    std::string label;
    label.reserve(text.size());
    for (char c : text) {
        if (c == '_')
            label += '_';
        label += c;
    }
    return label;
}

// GTK 4.8 names a response button after the words it was given (a TV's
// underscore doubled) and after the label that shows them, so a reader
// says them twice: each is named by its words alone, as shown.
void nameResponseButtons(GtkWidget* widget, const std::vector<std::string>& answers) {
    if (GTK_IS_BUTTON(widget)) {
        const char* shown = gtk_button_get_label(GTK_BUTTON(widget));
        for (const std::string& answer : answers) {
            if (shown && literalLabel(answer) == shown) {
                gtk_accessible_reset_relation(GTK_ACCESSIBLE(widget), GTK_ACCESSIBLE_RELATION_LABELLED_BY);
                gtk_accessible_update_property(GTK_ACCESSIBLE(widget), GTK_ACCESSIBLE_PROPERTY_LABEL, answer.c_str(),
                                               -1);
                break;
            }
        }
    }
    for (GtkWidget* child = gtk_widget_get_first_child(widget); child; child = gtk_widget_get_next_sibling(child))
        nameResponseButtons(child, answers);
}

// The tallest a list of answers grows before it scrolls, and the widest
// (in characters) an answer in it is shown before it is cut short.
constexpr int kChoicesHeight = 360;
constexpr int kChoiceWidthChars = 40;
} // namespace

struct GtkAlertPresenter::Shown {
    Shown() = default;
    Shown(const Shown&) = delete;
    Shown& operator=(const Shown&) = delete;
    ~Shown() {
        if (dialog) {
            g_signal_handlers_disconnect_by_data(dialog, this);
            gtk_window_destroy(GTK_WINDOW(dialog));
            g_object_unref(dialog);
        }
    }

    GtkAlertPresenter* owner = nullptr;
    Alert alert;
    AnswerHandler onAnswer;
    // An AdwMessageDialog; one reference is ours.
    GtkWidget* dialog = nullptr;
    Gtk::Entry entry;
    // The answers as a list (AlertRoles::choiceList).
    Gtk::ScrolledWindow choices;
    Gtk::Box choiceBox{Gtk::Orientation::VERTICAL};
};

struct GtkAlertPresenter::Idle {
    sigc::connection connection;
};

GtkAlertPresenter::GtkAlertPresenter(MainWindow& parent) : parent_(parent), releaseIdle_(std::make_unique<Idle>()) {
    windowMade_ = parent_.signalWindowMade().connect([this](Gtk::ApplicationWindow& made) { windowMade(made); });
}

GtkAlertPresenter::~GtkAlertPresenter() {
    windowMade_.disconnect();
    mapped_.disconnect();
    releaseIdle_->connection.disconnect();
}

void GtkAlertPresenter::present(Alert alert, AnswerHandler onAnswer) {
    auto shown = std::make_unique<Shown>();
    shown->owner = this;
    shown->alert = std::move(alert);
    shown->onAnswer = std::move(onAnswer);
    Shown* raw = shown.get();
    open_.push_back(std::move(shown));
    Gtk::ApplicationWindow* parent = parent_.window();
    if (!parent) {
        // Alone on the desktop it would end up under the window that comes
        // back: it waits for it.
        const Alert& a = raw->alert;
        std::string tag = a.tag ? std::to_string(*a.tag) : "-";
        APPLOGI("alert held until the window is back tag=%s title=\"%s\"", tag.c_str(), a.title.c_str());
        return;
    }
    show(raw, *parent);
}

std::vector<Alert> GtkAlertPresenter::unseen() const {
    std::vector<Alert> waiting;
    for (const auto& open : open_)
        if (!open->dialog && open->alert.failure)
            waiting.push_back(open->alert);
    return waiting;
}

void GtkAlertPresenter::windowMade(Gtk::ApplicationWindow& window) {
    // Once the window is on screen and presented (which raises it), so that
    // they go over it.
    mapped_.disconnect();
    mapped_ = window.signal_map().connect(
        [this] {
            mapped_.disconnect();
            mapped_ = Glib::signal_idle().connect([this] {
                if (Gtk::ApplicationWindow* shown = parent_.window(); shown && shown->get_mapped())
                    showWithWindow(*shown);
                return false;
            });
        },
        true);
}

void GtkAlertPresenter::showWithWindow(Gtk::ApplicationWindow& window) {
    // In the order they were asked: the last one on top.
    for (const auto& open : open_) {
        Shown* shown = open.get();
        if (!shown->dialog) {
            show(shown, window);
            continue;
        }
        // Shown before the last window went: attached to this one, and
        // shown again so that it is over it.
        gtk_window_set_transient_for(GTK_WINDOW(shown->dialog), GTK_WINDOW(window.gobj()));
        gtk_widget_set_visible(shown->dialog, FALSE);
        gtk_window_present(GTK_WINDOW(shown->dialog));
    }
}

void GtkAlertPresenter::show(Shown* raw, Gtk::ApplicationWindow& parent) {
    const Alert& a = raw->alert;
    const AlertRoles roles = AlertRoles::of(a);

    // The alert's title is the dialog's heading, its message the body.
    raw->dialog = adw_message_dialog_new(GTK_WINDOW(parent.gobj()), a.title.c_str(),
                                         a.message.empty() ? nullptr : a.message.c_str());
    g_object_ref_sink(raw->dialog);
    gtk_window_set_modal(GTK_WINDOW(raw->dialog), TRUE);
    // It outlives a window that goes during a cast, to come back with the
    // next one.
    gtk_window_set_destroy_with_parent(GTK_WINDOW(raw->dialog), FALSE);
    // Closing hides it: the presenter destroys it once the answer is given.
    gtk_window_set_hide_on_close(GTK_WINDOW(raw->dialog), TRUE);
    gtk_widget_add_css_class(raw->dialog, "orbelle-alert");
    AdwMessageDialog* dialog = ADW_MESSAGE_DIALOG(raw->dialog);
    for (std::size_t index = 0; index < a.buttons.size(); ++index) {
        if (roles.choiceList && roles.cancel != static_cast<int>(index)) {
            addChoice(raw, index);
            continue;
        }
        const std::string id = responseId(index);
        adw_message_dialog_add_response(dialog, id.c_str(), literalLabel(a.buttons[index]).c_str());
        const int button = static_cast<int>(index);
        if (roles.destructive == button)
            adw_message_dialog_set_response_appearance(dialog, id.c_str(), ADW_RESPONSE_DESTRUCTIVE);
        else if (roles.suggested == button)
            adw_message_dialog_set_response_appearance(dialog, id.c_str(), ADW_RESPONSE_SUGGESTED);
    }
    nameResponseButtons(raw->dialog, a.buttons);
    // A reader says the question's text with its heading when it opens.
    if (!a.message.empty())
        gtk_accessible_update_property(GTK_ACCESSIBLE(raw->dialog), GTK_ACCESSIBLE_PROPERTY_DESCRIPTION,
                                       a.message.c_str(), -1);
    if (roles.byDefault)
        adw_message_dialog_set_default_response(dialog, responseId(*roles.byDefault).c_str());
    if (roles.cancel) {
        // Escape and the close button answer with it.
        adw_message_dialog_set_close_response(dialog, responseId(*roles.cancel).c_str());
    } else {
        // No answer leaves things as they were: only a button answers.
        g_signal_connect(raw->dialog, "close-request", G_CALLBACK(+[](GtkWindow*, gpointer) -> gboolean {
                             return TRUE;
                         }),
                         raw);
    }
    g_signal_connect(raw->dialog, "response",
                     G_CALLBACK(+[](AdwMessageDialog*, const char* response, gpointer data) {
                         auto* answered = static_cast<Shown*>(data);
                         const std::string id = response ? response : "";
                         for (std::size_t index = 0; index < answered->alert.buttons.size(); ++index) {
                             if (id == responseId(index)) {
                                 answered->owner->answer(answered, static_cast<int>(index));
                                 return;
                             }
                         }
                     }),
                     raw);
    // Once shown, the dialog may lay its answers out again (side by side or
    // stacked, each a button set of its own): the keyboard follows the
    // default answer there instead of landing on whichever comes first. A
    // text field or a list keeps it.
    g_signal_connect(raw->dialog, "notify::default-widget",
                     G_CALLBACK(+[](GObject* object, GParamSpec*, gpointer) {
                         GtkWindow* window = GTK_WINDOW(object);
                         GtkWidget* byDefault = gtk_window_get_default_widget(window);
                         if (!byDefault || !gtk_widget_get_mapped(GTK_WIDGET(window)))
                             return;
                         GtkWidget* focus = gtk_window_get_focus(window);
                         GtkWidget* extra = adw_message_dialog_get_extra_child(ADW_MESSAGE_DIALOG(window));
                         if (focus && extra && (focus == extra || gtk_widget_is_ancestor(focus, extra)))
                             return;
                         gtk_widget_grab_focus(byDefault);
                     }),
                     raw);
    if (roles.choiceList) {
        raw->choiceBox.set_spacing(6);
        raw->choices.set_child(raw->choiceBox);
        raw->choices.set_policy(Gtk::PolicyType::NEVER, Gtk::PolicyType::AUTOMATIC);
        raw->choices.set_propagate_natural_height(true);
        raw->choices.set_max_content_height(kChoicesHeight);
        adw_message_dialog_set_extra_child(dialog, GTK_WIDGET(raw->choices.gobj()));
    } else if (a.textField) {
        raw->entry.set_text(*a.textField);
        raw->entry.set_activates_default(true);
        adw_message_dialog_set_extra_child(dialog, GTK_WIDGET(raw->entry.gobj()));
    }

    std::string tag = a.tag ? std::to_string(*a.tag) : "-";
    APPLOGI("alert shown tag=%s title=\"%s\" message=\"%s\"", tag.c_str(), a.title.c_str(), a.message.c_str());
    gtk_window_present(GTK_WINDOW(raw->dialog));
}

void GtkAlertPresenter::addChoice(Shown* shown, std::size_t index) {
    const std::string& text = shown->alert.buttons[index];
    auto* label = Gtk::make_managed<Gtk::Label>(text);
    // Shown as given: a TV's or a page's name is no mnemonic.
    label->set_use_underline(false);
    label->set_ellipsize(Pango::EllipsizeMode::END);
    label->set_max_width_chars(kChoiceWidthChars);
    label->set_xalign(0);
    auto* button = Gtk::make_managed<Gtk::Button>();
    button->set_child(*label);
    // The whole name where it is cut short; a reader reads the name.
    button->set_tooltip_text(text);
    setAccessibleName(*button, text);
    button->signal_clicked().connect([this, shown, index] { answer(shown, static_cast<int>(index)); });
    shown->choiceBox.append(*button);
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

bool GtkAlertPresenter::withdraw(int tag) {
    bool any = false;
    for (auto it = open_.begin(); it != open_.end();) {
        if ((*it)->alert.tag != tag) {
            ++it;
            continue;
        }
        APPLOGI("alert withdrawn tag=%d", tag);
        std::unique_ptr<Shown> closing = std::move(*it);
        it = open_.erase(it);
        retire(std::move(closing));
        any = true;
    }
    return any;
}

void GtkAlertPresenter::answer(Shown* shown, int button) {
    auto it = std::find_if(open_.begin(), open_.end(), [shown](const auto& open) { return open.get() == shown; });
    if (it == open_.end()) {
        return;  // a second press before the window went away
    }
    std::unique_ptr<Shown> closing = std::move(*it);
    open_.erase(it);
    AlertAnswer answer{closing->alert.tag, button,
                       closing->alert.textField ? std::string(closing->entry.get_text()) : std::string()};
    AnswerHandler onAnswer = std::move(closing->onAnswer);
    retire(std::move(closing));
    if (onAnswer) {
        onAnswer(answer);
    }
}

void GtkAlertPresenter::retire(std::unique_ptr<Shown> closing) {
    // Destroyed, not hidden: a hidden window stays among GTK's windows,
    // where a screen reader asking for a window that went crashes the
    // program.
    if (closing->dialog)
        gtk_window_destroy(GTK_WINDOW(closing->dialog));
    // A pressed button is still in its signal: our reference goes later.
    closed_.push_back(std::move(closing));
    if (!releaseIdle_->connection.connected()) {
        releaseIdle_->connection = Glib::signal_idle().connect([this] {
            releaseClosed();
            return false;
        });
    }
}

void GtkAlertPresenter::releaseClosed() {
    closed_.clear();
}

} // namespace orbelle::ui::gtk
