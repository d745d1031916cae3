#include "GtkTestEnvironment.h"
#include "support/LogCapture.h"
#include "ui/gtk/GtkAlertPresenter.h"

#include <gtest/gtest.h>
#include <gtkmm/window.h>

#include <vector>

namespace {

using orbelle::ui::Alert;
using orbelle::ui::AlertAnswer;
using orbelle::ui::gtk::GtkAlertPresenter;

class GtkAlertPresenterTest : public testing::Test, private orbelletest::GtkInitialised {
protected:
    Gtk::Window parent_;
    orbelletest::LogCapture log_;
    std::vector<AlertAnswer> answers_;

    GtkAlertPresenter::AnswerHandler record() {
        return [this](const AlertAnswer& answer) { answers_.push_back(answer); };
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

} // namespace
