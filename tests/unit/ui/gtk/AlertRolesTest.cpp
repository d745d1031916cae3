#include "ui/gtk/AlertRoles.h"

#include <gtest/gtest.h>

namespace {

using orbelle::ui::Alert;
using orbelle::ui::gtk::AlertRoles;

TEST(AlertRolesTest, TheButtonsWordsSayWhichIsCancelSuggestedAndDestructive) {
    struct Case {
        const char* title;
        std::vector<std::string> buttons;
        AlertRoles roles;
    };
    for (const Case& c : {
             // Restoring replaces the bookmarks: it cannot be undone.
             Case{"Sync your bookmarks", {"Cancel", "Backup", "Restore"}, {0, 1, 2}},
             Case{"Clear cache", {"Cancel", "OK"}, {0, std::nullopt, 1}},
             Case{"Playbar", {"Cancel", "Open Browser"}, {0, 1, std::nullopt}},
             Case{"Add bookmark", {"Cancel", "Save"}, {0, 1, std::nullopt}},
             // A lone button acknowledges: Escape answers with it.
             Case{"No TV found", {"OK"}, {0, 0, std::nullopt}},
             Case{"Connect?", {"No", "Yes"}, {0, 1, std::nullopt}},
             // The safe answer is never the other one's style.
             Case{"Redirect", {"Allow", "Deny"}, {1, std::nullopt, std::nullopt}},
             // No answer leaves things as they were: Escape does nothing. A
             // retry starts the video on the TV over.
             Case{"Video loaded?", {"Yes, thanks!", "No, please try again."}, {std::nullopt, 0, 1}},
             Case{"Optimizing", {"OK", "Cancel Optimizing"}, {}},
             Case{"Cast", {"Cast now", "Skip Video-Ad", "Cancel"}, {2, std::nullopt, std::nullopt}},
             Case{"Nothing", {}, {}},
         }) {
        Alert alert;
        alert.title = c.title;
        alert.buttons = c.buttons;
        const AlertRoles roles = AlertRoles::of(alert);
        EXPECT_EQ(roles.cancel, c.roles.cancel) << c.title;
        EXPECT_EQ(roles.suggested, c.roles.suggested) << c.title;
        EXPECT_EQ(roles.destructive, c.roles.destructive) << c.title;
    }
}

// Where the screen names the answer that leaves things as they are, its
// words do not decide; a mark past the buttons falls back to them.
TEST(AlertRolesTest, TheMarkedCancelButtonWinsOverTheWords) {
    struct Case {
        const char* title;
        std::vector<std::string> buttons;
        std::optional<int> marked;
        AlertRoles roles;
    };
    for (const Case& c : {
             Case{"Video loaded?", {"Yes, thanks!", "No, please try again."}, 0, {0, std::nullopt, 1}},
             Case{"Not Connected", {"OK", "Connect"}, 0, {0, 1, std::nullopt}},
             Case{"Pick stream quality", {"Adaptive quality", "720p", "Expert 3"}, 0, {0, std::nullopt, std::nullopt}},
             Case{"Connect?", {"No", "Yes"}, 5, {0, 1, std::nullopt}},
         }) {
        Alert alert;
        alert.title = c.title;
        alert.buttons = c.buttons;
        alert.cancel = c.marked;
        const AlertRoles roles = AlertRoles::of(alert);
        EXPECT_EQ(roles.cancel, c.roles.cancel) << c.title;
        EXPECT_EQ(roles.suggested, c.roles.suggested) << c.title;
        EXPECT_EQ(roles.destructive, c.roles.destructive) << c.title;
    }
}

// Return gives the suggested answer; without one, the cancel answer the
// screen named or the cancel beside an answer that cannot be undone; never
// the destructive one.
TEST(AlertRolesTest, ReturnGivesTheSuggestedAnswerOrTheNamedCancelOrTheCancelBesideADestructiveOne) {
    struct Case {
        const char* title;
        std::vector<std::string> buttons;
        std::optional<int> marked;
        std::optional<int> byDefault;
    };
    for (const Case& c : {
             Case{"Video loaded?", {"Yes, thanks!", "No, please try again."}, 0, 0},
             Case{"Clear cache", {"Cancel", "OK"}, std::nullopt, 0},
             Case{"Sync your bookmarks", {"Cancel", "Backup", "Restore"}, std::nullopt, 1},
             Case{"Not Connected", {"OK", "Connect"}, 0, 1},
             Case{"Pick stream quality", {"Adaptive quality", "720p", "Expert 3"}, 0, 0},
             Case{"Video loading failed", {"OK", "Report Video"}, 0, 1},
             Case{"Netflix", {"Cancel", "Open Netflix"}, std::nullopt, 1},
             Case{"No TV found", {"OK"}, std::nullopt, 0},
             Case{"Redirect", {"Allow", "Deny"}, std::nullopt, std::nullopt},
             Case{"Video loaded?", {"Yes, thanks!", "No, please try again."}, std::nullopt, 0},
         }) {
        Alert alert;
        alert.title = c.title;
        alert.buttons = c.buttons;
        alert.cancel = c.marked;
        const AlertRoles roles = AlertRoles::of(alert);
        EXPECT_EQ(roles.byDefault, c.byDefault) << c.title;
        if (roles.byDefault) {
            EXPECT_NE(roles.byDefault, roles.destructive) << c.title;
        }
    }
}

TEST(AlertRolesTest, ManyOrLongAnswersAreAList) {
    struct Case {
        std::vector<std::string> buttons;
        bool list;
    };
    for (const Case& c : {
             Case{{"Kitchen", "Den", "Cancel"}, false},
             Case{{"A", "B", "C", "D", "Cancel"}, false},
             Case{{"A", "B", "C", "D", "E", "Cancel"}, true},
             Case{{std::string(40, 'x'), "Cancel"}, false},
             Case{{std::string(41, 'x'), "Cancel"}, true},
             // Characters, not bytes.
             Case{{"\u00e9" + std::string(39, 'x'), "Cancel"}, false},
         }) {
        Alert alert;
        alert.title = "Connect to Device";
        alert.buttons = c.buttons;
        EXPECT_EQ(AlertRoles::of(alert).choiceList, c.list) << c.buttons.size() << " " << c.buttons[0];
    }
}

} // namespace
