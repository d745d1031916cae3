#include "GtkTestEnvironment.h"
#include "support/LogCapture.h"
#include "ui/cast/CastMessages.h"
#include "ui/gtk/GtkAlertPresenter.h"
#include "ui/gtk/MainWindow.h"

#include <adwaita.h>
#include <gtest/gtest.h>
#include <gtkmm/window.h>

#include <algorithm>
#include <string>

#include <vector>

namespace {

using orbelle::ui::Alert;
using orbelle::ui::AlertAnswer;
using orbelle::ui::gtk::GtkAlertPresenter;

class GtkAlertPresenterTest : public testing::Test, private orbelletest::GtkInitialised {
protected:
    orbelle::ui::gtk::MainWindow parent_;
    orbelletest::LogCapture log_;
    std::vector<AlertAnswer> answers_;

    GtkAlertPresenter::AnswerHandler record() {
        return [this](const AlertAnswer& answer) { answers_.push_back(answer); };
    }

    // The shown message dialog whose heading is this title.
    static AdwMessageDialog* dialogTitled(const std::string& title) {
        AdwMessageDialog* found = nullptr;
        GList* windows = gtk_window_list_toplevels();
        for (GList* item = windows; item; item = item->next) {
            auto* widget = GTK_WIDGET(item->data);
            if (ADW_IS_MESSAGE_DIALOG(widget) && gtk_widget_get_visible(widget) &&
                title == adw_message_dialog_get_heading(ADW_MESSAGE_DIALOG(widget)))
                found = ADW_MESSAGE_DIALOG(widget);
        }
        g_list_free(windows);
        return found;
    }
};

TEST_F(GtkAlertPresenterTest, ShownAlertsAreLoggedWithTheirTag) {
    GtkAlertPresenter alerts(parent_);
    alerts.present({7, "Delete bookmark?", "It goes for good.", {"Cancel", "Delete"}, std::nullopt}, record());
    alerts.present({std::nullopt, "No TV found", "", {"OK"}, std::nullopt}, record());
    EXPECT_EQ(alerts.count(), 2u);
    EXPECT_EQ(log_.countEndingWith("alert shown tag=7 title=\"Delete bookmark?\" message=\"It goes for good.\""), 1u);
    EXPECT_EQ(log_.countEndingWith("alert shown tag=- title=\"No TV found\" message=\"\""), 1u);
}

TEST_F(GtkAlertPresenterTest, TheAlertOnTopIsAnsweredFirstByButtonIndex) {
    GtkAlertPresenter alerts(parent_);
    alerts.present({3, "First", "", {"No", "Yes"}, std::nullopt}, record());
    alerts.present({4, "Name", "Give it a name", {"Cancel", "Save"}, std::string("Living room")}, record());

    struct Press {
        int button;
        bool accepted;
        size_t left;
    };
    // Out of range first: nothing happens; then the top one, then the other.
    for (Press press : {Press{2, false, 2}, Press{-1, false, 2}, Press{1, true, 1}, Press{0, true, 0},
                        Press{0, false, 0}}) {
        EXPECT_EQ(alerts.answerTop(press.button), press.accepted) << press.button;
        EXPECT_EQ(alerts.count(), press.left);
    }
    orbelletest::drainMainLoop();
    ASSERT_EQ(answers_.size(), 2u);
    EXPECT_EQ(answers_[0].tag, 4);
    EXPECT_EQ(answers_[0].button, 1);
    EXPECT_EQ(answers_[0].text, "Living room");
    EXPECT_EQ(answers_[1].tag, 3);
    EXPECT_EQ(answers_[1].button, 0);
    EXPECT_EQ(answers_[1].text, "");
}

TEST_F(GtkAlertPresenterTest, AnAnswerMayPresentTheNextAlert) {
    GtkAlertPresenter alerts(parent_);
    alerts.present({1, "Connect?", "", {"No", "Yes"}, std::nullopt}, [&](const AlertAnswer& answer) {
        answers_.push_back(answer);
        alerts.present({2, "Connected", "", {"OK"}, std::nullopt}, record());
    });
    ASSERT_TRUE(alerts.answerTop(1));
    EXPECT_EQ(alerts.count(), 1u);
    ASSERT_TRUE(alerts.answerTop(0));
    orbelletest::drainMainLoop();
    ASSERT_EQ(answers_.size(), 2u);
    EXPECT_EQ(answers_[1].tag, 2);
    EXPECT_EQ(alerts.count(), 0u);
}

TEST_F(GtkAlertPresenterTest, TheDialogIsTitledByTheAlertAndStylesItsAnswers) {
    GtkAlertPresenter alerts(parent_);
    alerts.present({103, "Sync your bookmarks", "Restore replaces them.", {"Cancel", "Backup", "Restore"}, std::nullopt},
                   record());
    AdwMessageDialog* dialog = dialogTitled("Sync your bookmarks");
    ASSERT_NE(dialog, nullptr);
    EXPECT_STREQ(adw_message_dialog_get_body(dialog), "Restore replaces them.");
    EXPECT_EQ(adw_message_dialog_get_response_appearance(dialog, "0"), ADW_RESPONSE_DEFAULT);
    EXPECT_EQ(adw_message_dialog_get_response_appearance(dialog, "1"), ADW_RESPONSE_SUGGESTED);
    EXPECT_EQ(adw_message_dialog_get_response_appearance(dialog, "2"), ADW_RESPONSE_DESTRUCTIVE);
    EXPECT_STREQ(adw_message_dialog_get_default_response(dialog), "1");
    EXPECT_STREQ(adw_message_dialog_get_close_response(dialog), "0");
    ASSERT_TRUE(alerts.answerTop(0));
    orbelletest::drainMainLoop();
}

// The window closed during a cast goes and is made again: an alert shown
// before it went and one asked while it was away come back with it, over it
// and attached to it; none is shown alone meanwhile. One answered while it
// waits never shows.
TEST_F(GtkAlertPresenterTest, AlertsComeBackWithTheWindowMadeAgainOverIt) {
    GtkAlertPresenter alerts(parent_);
    parent_.present();
    alerts.present({1, "Before", "", {"OK"}, std::nullopt}, record());
    parent_.closeWindow();
    orbelletest::drainMainLoop();
    ASSERT_EQ(parent_.window(), nullptr);
    alerts.present({2, "Answered meanwhile", "", {"OK"}, std::nullopt}, record());
    ASSERT_TRUE(alerts.answerTop(0));
    alerts.present(orbelle::ui::CastMessages::loadQuestion(), record());
    alerts.present({3, "Failed meanwhile", "", {"OK", "Report Video"}, std::nullopt, 0, true}, record());
    alerts.present({4, "A hint", "", {"OK"}, std::nullopt}, record());
    orbelletest::drainMainLoop();
    EXPECT_EQ(dialogTitled("Video loaded?"), nullptr) << "shown alone while the window is closed";
    EXPECT_EQ(alerts.count(), 4u);
    EXPECT_EQ(log_.countEndingWith("alert held until the window is back tag=110 title=\"Video loaded?\""), 1u);
    // Not seen yet and must be known: only the failure asked while the
    // window was away (and still open), what the desktop is told of if the
    // program ends now; the question and the hint wait for the window.
    std::vector<std::string> unseen;
    for (const auto& alert : alerts.unseen())
        unseen.push_back(alert.title);
    EXPECT_EQ(unseen, std::vector<std::string>{"Failed meanwhile"});

    parent_.present();
    ASSERT_NE(parent_.window(), nullptr);
    for (const char* title : {"Before", "Video loaded?", "Failed meanwhile", "A hint"}) {
        EXPECT_TRUE(orbelletest::spinUntil([&] {
            AdwMessageDialog* dialog = dialogTitled(title);
            return dialog && gtk_widget_get_mapped(GTK_WIDGET(dialog)) &&
                   gtk_window_get_transient_for(GTK_WINDOW(dialog)) == GTK_WINDOW(parent_.window()->gobj());
        })) << title << " is not shown attached to the window";
        AdwMessageDialog* dialog = dialogTitled(title);
        ASSERT_NE(dialog, nullptr) << title;
        EXPECT_TRUE(gtk_window_get_modal(GTK_WINDOW(dialog))) << title;
    }
    EXPECT_EQ(dialogTitled("Answered meanwhile"), nullptr);
    EXPECT_TRUE(alerts.unseen().empty());
    for (int i = 0; i < 4; ++i)
        ASSERT_TRUE(alerts.answerTop(0));
    orbelletest::drainMainLoop();
    ASSERT_EQ(answers_.size(), 5u);
    EXPECT_EQ(answers_[0].tag, 2);
    EXPECT_EQ(answers_[1].tag, 4);
    EXPECT_EQ(answers_[2].tag, 3);
    EXPECT_EQ(answers_[3].tag, orbelle::ui::CastMessages::kLoadQuestion);
    EXPECT_EQ(answers_[4].tag, 1);
}

// Return gives the load question's "Yes, thanks!", as Escape does: "No,
// please try again." starts the video on the TV over, so it is neither the
// default answer nor where the keyboard starts.
TEST_F(GtkAlertPresenterTest, ReturnAnswersTheLoadQuestionWithItsCancelButton) {
    GtkAlertPresenter alerts(parent_);
    alerts.present(orbelle::ui::CastMessages::loadQuestion(), record());
    AdwMessageDialog* dialog = dialogTitled("Video loaded?");
    ASSERT_NE(dialog, nullptr);
    ASSERT_TRUE(orbelletest::spinUntil([&] { return gtk_widget_get_mapped(GTK_WIDGET(dialog)); }));
    orbelletest::drainMainLoop();
    EXPECT_STREQ(adw_message_dialog_get_default_response(dialog), "0");
    EXPECT_EQ(adw_message_dialog_get_response_appearance(dialog, "1"), ADW_RESPONSE_DESTRUCTIVE);
    // Return presses the focused button, else the window's default one.
    GtkWidget* focus = gtk_window_get_focus(GTK_WINDOW(dialog));
    GtkWidget* pressed = focus && GTK_IS_BUTTON(focus) ? focus : gtk_window_get_default_widget(GTK_WINDOW(dialog));
    ASSERT_TRUE(pressed && GTK_IS_BUTTON(pressed));
    EXPECT_STREQ(gtk_button_get_label(GTK_BUTTON(pressed)), "Yes, thanks!");
    g_signal_emit_by_name(pressed, "clicked");
    orbelletest::drainMainLoop();
    ASSERT_EQ(answers_.size(), 1u);
    EXPECT_EQ(answers_[0].tag, orbelle::ui::CastMessages::kLoadQuestion);
    EXPECT_EQ(answers_[0].button, 0);
}

// A master's variants: 320x180 at 0.40 Mbps, 640x360 at 0.80 Mbps, ...
std::vector<orbelle::app::HlsVariant> variants(int count) {
    std::vector<orbelle::app::HlsVariant> list;
    for (int i = 1; i <= count; ++i)
        list.push_back({std::to_string(320 * i) + "x" + std::to_string(180 * i), std::to_string(400000 * i),
                        "http://h.example/" + std::to_string(i) + ".m3u8"});
    return list;
}

// The words of a response button or of one in a list of answers.
std::string buttonText(GtkWidget* widget) {
    if (!widget || !GTK_IS_BUTTON(widget))
        return {};
    if (const char* label = gtk_button_get_label(GTK_BUTTON(widget)))
        return label;
    GtkWidget* child = gtk_button_get_child(GTK_BUTTON(widget));
    return child && GTK_IS_LABEL(child) ? gtk_label_get_text(GTK_LABEL(child)) : std::string();
}

// The keyboard starts on the default answer (a screen reader reads it
// first) and Return gives it: the one suggested; where several answers are
// offered alike, the answer the screen named as leaving things as they are,
// which Escape gives too: the quality question's "Adaptive quality", which
// its text recommends, with few variants or a list of them. The
// multi-button alerts the screens show, built as they build them.
TEST_F(GtkAlertPresenterTest, TheKeyboardStartsOnTheDefaultAnswerWhichReturnGives) {
    using orbelle::ui::CastMessages;
    struct Case {
        Alert alert;
        // Where the keyboard starts and what Return gives; none where no
        // answer is the default (the toolkit puts the keyboard somewhere).
        std::optional<int> byDefault;
        // What Escape gives; none where only a button answers.
        std::optional<int> escape;
    };
    const Case cases[] = {
        {CastMessages::qualityChoice(variants(2), false), 0, 0},
        {CastMessages::qualityChoice(variants(6), true), 0, 0},
        {CastMessages::notConnected(), 1, 0},
        {CastMessages::loadFailed(true), 1, 0},
        {CastMessages::loadFailed(false), 1, 0},
        {CastMessages::loadQuestion(), 0, 0},
        {CastMessages::autoconnectEnabled(), std::nullopt, std::nullopt},
        {CastMessages::connectSheet({"Kitchen", "Den"}), std::nullopt, 2},
        {CastMessages::castingSheet("Den", std::string("Clip")), std::nullopt, 2},
        {{7, "Netflix", "", {"Cancel", "Open Netflix"}, std::nullopt}, 1, 0},
        {{7, "Redirect detected", "", {"Allow", "Deny", "Open as Popup", "Open Settings"}, std::nullopt},
         std::nullopt, 1},
        {{7, "Cast the video?", "", {"Cast now", "Skip Video-Ad", "Cancel"}, std::nullopt}, std::nullopt, 2},
        {{7, "Video list", "", {"Cancel", "http://a.example/1", "http://a.example/2"}, std::nullopt}, std::nullopt, 0},
        {{7, "Before contacting us", "", {"Contact Support", "Cancel"}, std::nullopt}, 0, 1},
        {{7, "VPN detected", "", {"OK", "Hide this warning"}, std::nullopt}, std::nullopt, std::nullopt},
        {{7, "Action required", "", {"OK", "Open Settings"}, std::nullopt}, std::nullopt, std::nullopt},
        {{7, "Optimizing", "", {"OK", "Cancel Optimizing"}, std::nullopt}, std::nullopt, std::nullopt},
        {{7, "Playbar", "", {"Cancel", "Open Browser"}, std::nullopt}, 1, 0},
        {{7, "Clear cache", "", {"Cancel", "OK"}, std::nullopt}, 0, 0},
        {{7, "Sync your bookmarks", "", {"Cancel", "Backup", "Restore"}, std::nullopt}, 1, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.alert.title + " (" + std::to_string(c.alert.buttons.size()) + " answers)");
        answers_.clear();
        {
            GtkAlertPresenter alerts(parent_);
            alerts.present(c.alert, record());
            AdwMessageDialog* dialog = dialogTitled(c.alert.title);
            ASSERT_NE(dialog, nullptr);
            ASSERT_TRUE(orbelletest::spinUntil([&] { return gtk_widget_get_mapped(GTK_WIDGET(dialog)); }));
            orbelletest::drainMainLoop();
            GtkWidget* focus = gtk_window_get_focus(GTK_WINDOW(dialog));
            if (c.byDefault) {
                const std::string answer = c.alert.buttons[static_cast<std::size_t>(*c.byDefault)];
                EXPECT_STREQ(adw_message_dialog_get_default_response(dialog), std::to_string(*c.byDefault).c_str());
                EXPECT_EQ(buttonText(focus), answer);
                EXPECT_EQ(focus, gtk_window_get_default_widget(GTK_WINDOW(dialog)));
                // Return presses the focused button.
                ASSERT_TRUE(focus && GTK_IS_BUTTON(focus));
                g_signal_emit_by_name(focus, "clicked");
                orbelletest::drainMainLoop();
                ASSERT_EQ(answers_.size(), 1u);
                EXPECT_EQ(answers_[0].button, *c.byDefault);
            } else {
                EXPECT_EQ(adw_message_dialog_get_default_response(dialog), nullptr);
                ASSERT_TRUE(alerts.answerTop(0));
                orbelletest::drainMainLoop();
            }
        }
        answers_.clear();
        GtkAlertPresenter alerts(parent_);
        alerts.present(c.alert, record());
        AdwMessageDialog* dialog = dialogTitled(c.alert.title);
        ASSERT_NE(dialog, nullptr);
        gtk_window_close(GTK_WINDOW(dialog));
        orbelletest::drainMainLoop();
        if (c.escape) {
            ASSERT_EQ(answers_.size(), 1u);
            EXPECT_EQ(answers_[0].button, *c.escape);
        } else {
            EXPECT_TRUE(answers_.empty());
            ASSERT_TRUE(alerts.answerTop(0));
            orbelletest::drainMainLoop();
        }
    }
}

// A reader names each answer by its words, once, in a row of buttons and in
// a list (whose tooltip is no name), and reads the question's text with the
// dialog.
TEST_F(GtkAlertPresenterTest, EachAnswerIsNamedByItsWordsAndTheDialogDescribedByItsText) {
    using orbelle::ui::CastMessages;
    std::vector<std::string> manyTvs;
    for (int i = 1; i <= 8; ++i)
        manyTvs.push_back("Room_" + std::to_string(i));
    for (const Alert& alert : {CastMessages::qualityChoice(variants(2), false),
                               CastMessages::qualityChoice(variants(9), true), CastMessages::connectSheet({"Den_TV"}),
                               CastMessages::connectSheet(manyTvs)}) {
        SCOPED_TRACE(alert.title + " (" + std::to_string(alert.buttons.size()) + " answers)");
        GtkAlertPresenter alerts(parent_);
        alerts.present(alert, record());
        AdwMessageDialog* dialog = dialogTitled(alert.title);
        ASSERT_NE(dialog, nullptr);
        ASSERT_TRUE(orbelletest::spinUntil([&] { return gtk_widget_get_mapped(GTK_WIDGET(dialog)); }));
        orbelletest::drainMainLoop();
        if (!alert.message.empty()) {
            char* problem = gtk_test_accessible_check_property(GTK_ACCESSIBLE(dialog),
                                                               GTK_ACCESSIBLE_PROPERTY_DESCRIPTION,
                                                               alert.message.c_str());
            EXPECT_EQ(problem ? std::string(problem) : std::string(), "");
            g_free(problem);
        }
        // Each button showing an answer, in every button set the dialog has.
        std::vector<std::string> named;
        std::vector<GtkWidget*> pending{GTK_WIDGET(dialog)};
        while (!pending.empty()) {
            GtkWidget* widget = pending.back();
            pending.pop_back();
            GtkWidget* child = GTK_IS_BUTTON(widget) ? gtk_button_get_child(GTK_BUTTON(widget)) : nullptr;
            if (child && GTK_IS_LABEL(child)) {
                const std::string words = gtk_label_get_text(GTK_LABEL(child));
                char* problem = gtk_test_accessible_check_property(GTK_ACCESSIBLE(widget),
                                                                   GTK_ACCESSIBLE_PROPERTY_LABEL, words.c_str());
                EXPECT_EQ(problem ? std::string(problem) : std::string(), "") << words;
                g_free(problem);
                // Named by its label too, a reader would say the words twice.
                EXPECT_FALSE(gtk_test_accessible_has_relation(GTK_ACCESSIBLE(widget),
                                                              GTK_ACCESSIBLE_RELATION_LABELLED_BY))
                    << words;
                named.push_back(words);
            }
            for (GtkWidget* inner = gtk_widget_get_first_child(widget); inner;
                 inner = gtk_widget_get_next_sibling(inner))
                pending.push_back(inner);
        }
        for (const std::string& answer : alert.buttons)
            EXPECT_NE(std::find(named.begin(), named.end(), answer), named.end()) << answer;
        ASSERT_TRUE(alerts.answerTop(0));
        orbelletest::drainMainLoop();
    }
}

// Escape and the window's close button both close the window.
TEST_F(GtkAlertPresenterTest, ClosingTheDialogAnswersWithItsCancelButton) {
    struct Case {
        const char* title;
        std::vector<std::string> buttons;
        std::optional<int> answer;
        std::optional<int> marked = std::nullopt;
    };
    for (const Case& c : {
             Case{"Sync your bookmarks", {"Cancel", "Backup", "Restore"}, 0},
             Case{"Redirect", {"Allow", "Deny"}, 1},
             Case{"No TV found", {"OK"}, 0},
             // Without a cancel button only a button answers.
             Case{"Video loaded?", {"Yes, thanks!", "No, please try again."}, std::nullopt},
             // The screen names its cancel button where no word says so.
             Case{"Video loaded? (marked)", {"Yes, thanks!", "No, please try again."}, 0, 0},
             Case{"Not Connected", {"OK", "Connect"}, 0, 0},
         }) {
        answers_.clear();
        GtkAlertPresenter alerts(parent_);
        alerts.present({5, c.title, "", c.buttons, std::nullopt, c.marked}, record());
        AdwMessageDialog* dialog = dialogTitled(c.title);
        ASSERT_NE(dialog, nullptr) << c.title;
        gtk_window_close(GTK_WINDOW(dialog));
        orbelletest::drainMainLoop();
        if (c.answer) {
            ASSERT_EQ(answers_.size(), 1u) << c.title;
            EXPECT_EQ(answers_[0].button, *c.answer) << c.title;
            EXPECT_EQ(alerts.count(), 0u) << c.title;
        } else {
            EXPECT_TRUE(answers_.empty()) << c.title;
            EXPECT_EQ(alerts.count(), 1u) << c.title;
            EXPECT_EQ(dialogTitled(c.title), dialog) << c.title;
            ASSERT_TRUE(alerts.answerTop(0));
        }
        orbelletest::drainMainLoop();
    }
}

// Names a TV or a page gives are shown as they are, underscores included.
TEST_F(GtkAlertPresenterTest, ButtonsShowTheirWordsWithoutMnemonics) {
    GtkAlertPresenter alerts(parent_);
    alerts.present({1, "Connect to Device", "", {"_Living_Room", "Bed__room_", "Cancel"}, std::nullopt}, record());
    AdwMessageDialog* dialog = dialogTitled("Connect to Device");
    ASSERT_NE(dialog, nullptr);
    std::vector<std::string> shown;
    std::vector<GtkWidget*> pending{GTK_WIDGET(dialog)};
    while (!pending.empty()) {
        GtkWidget* widget = pending.back();
        pending.pop_back();
        if (GTK_IS_BUTTON(widget)) {
            if (GtkWidget* label = gtk_button_get_child(GTK_BUTTON(widget)); label && GTK_IS_LABEL(label))
                shown.push_back(gtk_label_get_text(GTK_LABEL(label)));
        }
        for (GtkWidget* child = gtk_widget_get_first_child(widget); child; child = gtk_widget_get_next_sibling(child))
            pending.push_back(child);
    }
    for (const char* name : {"_Living_Room", "Bed__room_", "Cancel"})
        EXPECT_NE(std::find(shown.begin(), shown.end(), name), shown.end()) << name;
    ASSERT_TRUE(alerts.answerTop(2));
    orbelletest::drainMainLoop();
}

// A hundred long TV names: the dialog stays within a 1280x800 screen, every
// name is a button of a scrolling list, and each answers with its index.
TEST_F(GtkAlertPresenterTest, ManyLongAnswersAreAScrollingListWithinTheScreen) {
    GtkAlertPresenter alerts(parent_);
    Alert sheet{1, "Connect to Device", "", {}, std::nullopt};
    for (int i = 0; i < 100; ++i)
        sheet.buttons.push_back(std::to_string(i) + " _" + std::string(160, 'y'));
    sheet.buttons.push_back("Cancel");
    alerts.present(sheet, record());
    AdwMessageDialog* dialog = dialogTitled("Connect to Device");
    ASSERT_NE(dialog, nullptr);
    int width = 0;
    int height = 0;
    gtk_widget_measure(GTK_WIDGET(dialog), GTK_ORIENTATION_HORIZONTAL, -1, nullptr, &width, nullptr, nullptr);
    gtk_widget_measure(GTK_WIDGET(dialog), GTK_ORIENTATION_VERTICAL, width, nullptr, &height, nullptr, nullptr);
    EXPECT_LE(width, 1280);
    EXPECT_LE(height, 800);
    EXPECT_TRUE(adw_message_dialog_has_response(dialog, "100"));
    EXPECT_FALSE(adw_message_dialog_has_response(dialog, "57"));

    // The 58th name's button, found in the list and pressed.
    GtkWidget* list = adw_message_dialog_get_extra_child(dialog);
    ASSERT_TRUE(GTK_IS_SCROLLED_WINDOW(list));
    GtkWidget* box = gtk_widget_get_first_child(gtk_scrolled_window_get_child(GTK_SCROLLED_WINDOW(list)));
    GtkWidget* button = gtk_widget_get_first_child(box);
    for (int i = 0; i < 57 && button; ++i)
        button = gtk_widget_get_next_sibling(button);
    ASSERT_TRUE(GTK_IS_BUTTON(button));
    EXPECT_EQ(gtk_label_get_text(GTK_LABEL(gtk_button_get_child(GTK_BUTTON(button)))), sheet.buttons[57]);
    g_signal_emit_by_name(button, "clicked");
    ASSERT_EQ(answers_.size(), 1u);
    EXPECT_EQ(answers_[0].tag, 1);
    EXPECT_EQ(answers_[0].button, 57);
    EXPECT_EQ(alerts.count(), 0u);
}

} // namespace
