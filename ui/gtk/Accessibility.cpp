#include "ui/gtk/Accessibility.h"

#include <adwaita.h>
#include <gtk/gtk.h>

#include <initializer_list>

namespace orbelle::ui::gtk {
namespace {

// Set on what the program named itself.
constexpr char kNamed[] = "orbelle-accessible-named";
// The name setAccessibleName gave, and the label setLabelledBy gave (weakly).
constexpr char kGivenName[] = "orbelle-accessible-name";
constexpr char kGivenLabel[] = "orbelle-accessible-label";

bool namedHere(GtkWidget* widget) {
    return g_object_get_data(G_OBJECT(widget), kNamed) != nullptr;
}

void label(gpointer accessible, const char* name) {
    gtk_accessible_update_property(GTK_ACCESSIBLE(accessible), GTK_ACCESSIBLE_PROPERTY_LABEL, name, -1);
}

void hide(GtkWidget* widget) {
    gtk_accessible_update_state(GTK_ACCESSIBLE(widget), GTK_ACCESSIBLE_STATE_HIDDEN, TRUE, -1);
}

bool isA(GtkWidget* widget, const char* typeName) {
    // Parts private to the toolkit are known by name only.
    const GType type = g_type_from_name(typeName);
    return type != 0 && g_type_is_a(G_OBJECT_TYPE(widget), type);
}

std::string text(const char* value) {
    return value ? value : "";
}

// The title in a header bar (an AdwWindowTitle's).
std::string titleIn(GtkWidget* widget) {
    if (ADW_IS_WINDOW_TITLE(widget))
        return text(adw_window_title_get_title(ADW_WINDOW_TITLE(widget)));
    for (GtkWidget* child = gtk_widget_get_first_child(widget); child; child = gtk_widget_get_next_sibling(child)) {
        std::string title = titleIn(child);
        if (!title.empty())
            return title;
    }
    return "";
}

// The title a page shows in its own header bar, if it has one.
std::string pageTitle(GtkWidget* page) {
    for (GtkWidget* child = gtk_widget_get_first_child(page); child; child = gtk_widget_get_next_sibling(child)) {
        if (GTK_IS_HEADER_BAR(child) || ADW_IS_HEADER_BAR(child))
            return titleIn(child);
    }
    return "";
}

// What the icons of the toolkit's own buttons without a tooltip mean.
std::string iconMeaning(GtkWidget* button) {
    static const std::pair<const char*, const char*> kMeanings[] = {
        {"edit-find-symbolic", "Search"}, {"go-previous-symbolic", "Back"}, {"window-close-symbolic", "Close"}};
    const std::string icon = text(gtk_button_get_icon_name(GTK_BUTTON(button)));
    for (const auto& [name, meaning] : kMeanings) {
        if (icon == name)
            return meaning;
    }
    return "";
}

// The first text shown inside a control.
std::string shownText(GtkWidget* widget) {
    if (GTK_IS_LABEL(widget))
        return text(gtk_label_get_text(GTK_LABEL(widget)));
    for (GtkWidget* child = gtk_widget_get_first_child(widget); child; child = gtk_widget_get_next_sibling(child)) {
        std::string found = shownText(child);
        if (!found.empty())
            return found;
    }
    return "";
}

std::string firstOf(std::initializer_list<std::string> names) {
    for (const auto& name : names) {
        if (!name.empty())
            return name;
    }
    return "";
}

// A button showing an icon is labelled by the image, whose only name is its
// type's; a reader says both.
void dropImageLabel(GtkWidget* widget) {
    if (GTK_IS_BUTTON(widget) && !gtk_button_get_label(GTK_BUTTON(widget)))
        gtk_accessible_reset_relation(GTK_ACCESSIBLE(widget), GTK_ACCESSIBLE_RELATION_LABELLED_BY);
}

void nameButton(GtkWidget* button) {
    // The toolkit may have named it already (a window's close button): a
    // name is given only from what the button shows or says.
    const std::string name =
        firstOf({text(gtk_widget_get_tooltip_text(button)), shownText(button), iconMeaning(button)});
    if (name.empty())
        return;
    dropImageLabel(button);
    label(button, name.c_str());
}

// A container with no role of its own (GTK 4.8 calls it a widget).
bool isPlainContainer(GtkWidget* widget) {
    const GtkAccessibleRole role = gtk_accessible_get_accessible_role(GTK_ACCESSIBLE(widget));
    return (role == GTK_ACCESSIBLE_ROLE_GENERIC || role == GTK_ACCESSIBLE_ROLE_WIDGET) &&
           gtk_widget_get_first_child(widget) != nullptr;
}

void nameParts(GtkWidget* widget, std::string context) {
    if (namedHere(widget)) {
        dropImageLabel(widget);
    } else if (GTK_IS_IMAGE(widget) || GTK_IS_PICTURE(widget) || GTK_IS_SCROLLBAR(widget) ||
               isA(widget, "GtkBuiltinIcon") || (isA(widget, "AdwGizmo") && !gtk_widget_get_first_child(widget))) {
        // Pictures beside a text or inside a control, and scroll bars a
        // keyboard never reaches (the view scrolls with its content). Their
        // role may be fixed by now, so they are hidden, which showing them
        // again undoes: what the program shows and hides is set up with
        // setPresentation instead.
        hide(widget);
        return;
    } else if (GTK_IS_LABEL(widget)) {
        if (text(gtk_label_get_text(GTK_LABEL(widget))).empty())
            label(widget, "");
        return;
    } else if (GTK_IS_MENU_BUTTON(widget)) {
        label(widget, firstOf({text(gtk_widget_get_tooltip_text(widget)),
                               text(gtk_menu_button_get_label(GTK_MENU_BUTTON(widget))), context})
                          .c_str());
    } else if (GTK_IS_BUTTON(widget)) {
        if (!gtk_button_get_label(GTK_BUTTON(widget)))
            nameButton(widget);
    } else if (GTK_IS_SEARCH_ENTRY(widget)) {
        char* placeholder = nullptr;
        g_object_get(widget, "placeholder-text", &placeholder, nullptr);
        label(widget, firstOf({text(placeholder), context}).c_str());
        g_free(placeholder);
    } else if (GTK_IS_LIST_BOX(widget) || GTK_IS_LIST_VIEW(widget) || GTK_IS_GRID_VIEW(widget) ||
               GTK_IS_FLOW_BOX(widget) || GTK_IS_TEXT_VIEW(widget) || GTK_IS_PROGRESS_BAR(widget)) {
        // In place of a heading that may be empty (a group without a title).
        gtk_accessible_reset_relation(GTK_ACCESSIBLE(widget), GTK_ACCESSIBLE_RELATION_LABELLED_BY);
        label(widget, context.c_str());
    } else if (isPlainContainer(widget)) {
        // A plain container, as a box is: no name of its own.
        label(widget, "");
    }
    if (GTK_IS_STACK(widget)) {
        GListModel* pages = G_LIST_MODEL(gtk_stack_get_pages(GTK_STACK(widget)));
        for (guint index = 0; index < g_list_model_get_n_items(pages); ++index) {
            auto* page = GTK_STACK_PAGE(g_list_model_get_item(pages, index));
            GtkWidget* child = gtk_stack_page_get_child(page);
            std::string title = text(gtk_stack_page_get_title(page));
            if (title.empty()) {
                title = firstOf({pageTitle(child), context});
                label(page, title.c_str());
            }
            nameParts(child, title);
            g_object_unref(page);
        }
        return;
    }
    // A window's own header names the page on top, not the window's parts.
    const std::string shownTitle = GTK_IS_WINDOW(widget) ? "" : pageTitle(widget);
    if (!shownTitle.empty())
        context = shownTitle;
    for (GtkWidget* child = gtk_widget_get_first_child(widget); child; child = gtk_widget_get_next_sibling(child))
        nameParts(child, context);
}

// The name the program gave a widget: its own or its label's text.
std::string givenName(GtkWidget* widget) {
    if (const auto* name = static_cast<const char*>(g_object_get_data(G_OBJECT(widget), kGivenName)))
        return name;
    auto* labelRef = static_cast<GWeakRef*>(g_object_get_data(G_OBJECT(widget), kGivenLabel));
    GObject* label = labelRef ? static_cast<GObject*>(g_weak_ref_get(labelRef)) : nullptr;
    if (!label)
        return "";
    std::string name = GTK_IS_LABEL(label) ? text(gtk_label_get_text(GTK_LABEL(label))) : "";
    g_object_unref(label);
    return name;
}

// The nearest control around a menu that the program named, or else the
// title of its window (a message's heading).
std::string ownerName(GtkWidget* menu) {
    for (GtkWidget* widget = gtk_widget_get_parent(menu); widget; widget = gtk_widget_get_parent(widget)) {
        std::string name = givenName(widget);
        if (!name.empty())
            return name;
    }
    GtkRoot* window = gtk_widget_get_root(menu);
    if (!window || !GTK_IS_WINDOW(window))
        return "";
    return firstOf({text(gtk_window_get_title(GTK_WINDOW(window))),
                    ADW_IS_MESSAGE_DIALOG(window) ? text(adw_message_dialog_get_heading(ADW_MESSAGE_DIALOG(window)))
                                                  : ""});
}

// A text builds its context menu on demand, inside itself (on the page, the
// context-menu keys open that of the text the web view reads keys with), and
// the web view builds one for each right click: nothing tells the program
// of them before they show, with all their parts.
gboolean nameShownMenu(GSignalInvocationHint*, guint, const GValue* values, gpointer) {
    auto* shown = static_cast<GObject*>(g_value_get_object(&values[0]));
    if (GTK_IS_POPOVER_MENU(shown) && !namedHere(GTK_WIDGET(shown))) {
        const std::string name = ownerName(GTK_WIDGET(shown));
        label(shown, name.c_str());
        nameParts(GTK_WIDGET(shown), name);
    }
    return TRUE;
}

} // namespace

void setAccessibleName(Gtk::Widget& widget, const std::string& name) {
    g_object_set_data(G_OBJECT(widget.gobj()), kNamed, GINT_TO_POINTER(1));
    g_object_set_data_full(G_OBJECT(widget.gobj()), kGivenName, g_strdup(name.c_str()), g_free);
    dropImageLabel(widget.gobj());
    gtk_accessible_update_property(GTK_ACCESSIBLE(widget.gobj()), GTK_ACCESSIBLE_PROPERTY_LABEL, name.c_str(), -1);
}

void setLabelledBy(Gtk::Widget& widget, Gtk::Widget& label) {
    g_object_set_data(G_OBJECT(widget.gobj()), kNamed, GINT_TO_POINTER(1));
    auto* labelRef = g_new0(GWeakRef, 1);
    g_weak_ref_init(labelRef, label.gobj());
    g_object_set_data_full(G_OBJECT(widget.gobj()), kGivenLabel, labelRef, [](gpointer ref) {
        g_weak_ref_clear(static_cast<GWeakRef*>(ref));
        g_free(ref);
    });
    gtk_accessible_update_relation(GTK_ACCESSIBLE(widget.gobj()), GTK_ACCESSIBLE_RELATION_LABELLED_BY, label.gobj(),
                                   nullptr, -1);
}

void setTooltipAndName(Gtk::Widget& widget, const std::string& text) {
    widget.set_tooltip_text(text);
    setAccessibleName(widget, text);
}

void setDialogRole(Gtk::Widget& window) {
    g_object_set(G_OBJECT(window.gobj()), "accessible-role", GTK_ACCESSIBLE_ROLE_DIALOG, nullptr);
}

void setPresentation(Gtk::Widget& widget) {
    g_object_set_data(G_OBJECT(widget.gobj()), kNamed, GINT_TO_POINTER(1));
    // A role, not the hidden state: showing a widget clears that.
    g_object_set(G_OBJECT(widget.gobj()), "accessible-role", GTK_ACCESSIBLE_ROLE_PRESENTATION, nullptr);
}

void nameUnnamedParts(GtkWidget* root) {
    GtkRoot* window = gtk_widget_get_root(root);
    nameParts(root, window && GTK_IS_WINDOW(window) ? text(gtk_window_get_title(GTK_WINDOW(window))) : "");
}

void nameUnnamedParts(GtkWidget* root, const std::string& title) {
    nameParts(root, title);
}

void nameMenusWhenShown() {
    static const gulong hook = [] {
        // A signal is known once its class is (kept for the process).
        g_type_class_ref(GTK_TYPE_POPOVER_MENU);
        return g_signal_add_emission_hook(g_signal_lookup("map", GTK_TYPE_WIDGET), 0, nameShownMenu, nullptr,
                                          nullptr);
    }();
    (void)hook;
}

} // namespace orbelle::ui::gtk
