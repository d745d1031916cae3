/*
 * Tests the GTK toast overlay on its own, with GTK set up through the GtkInitialised base. A shown
 * message is logged with its title and text. A tap answers the message's callback with true, and a
 * newer message ends the one on screen with false. A message left untapped times out with false
 * and leaves nothing showing.
 */
#include "GtkTestEnvironment.h"
#include "support/LogCapture.h"
#include "ui/gtk/ToastOverlay.h"

#include <gtest/gtest.h>

#include <optional>
#include <vector>

namespace {

using orbelle::ui::ToastMessage;
using orbelle::ui::gtk::ToastOverlay;

class ToastOverlayTest : public ::testing::Test, protected orbelletest::GtkInitialised {};

TEST_F(ToastOverlayTest, ShowsLogsAndReportsATap) {
    orbelletest::LogCapture log;
    ToastOverlay toast;
    std::vector<bool> answers;
    toast.show({"Video AD detected", "Tap here to skip <b>Video-Ad</b>", 10, true},
               [&](bool tapped) { answers.push_back(tapped); });
    EXPECT_TRUE(toast.showing());
    bool logged = false;
    for (const auto& line : log.lines())
        logged = logged || line.find("toast \"Video AD detected\" \"Tap here to skip <b>Video-Ad</b>\"") !=
                               std::string::npos;
    EXPECT_TRUE(logged);
    // The first tap ends the toast and reports it. The second finds nothing showing, returns false
    // and does not call the callback again.
    EXPECT_TRUE(toast.tap());
    EXPECT_FALSE(toast.tap());
    EXPECT_EQ(answers, std::vector<bool>{true});
}

TEST_F(ToastOverlayTest, ALaterMessageEndsTheOneShownUntapped) {
    ToastOverlay toast;
    std::vector<int> order;
    toast.show({"", "first", 3, false}, [&](bool tapped) { order.push_back(tapped ? 11 : 10); });
    toast.show({"", "second", 3, false}, [&](bool tapped) { order.push_back(tapped ? 21 : 20); });
    // Showing the second message answers the first with false (10) at once.
    EXPECT_EQ(order, std::vector<int>{10});
    toast.tap();
    // The tap reaches only the second message's callback (21).
    EXPECT_EQ(order, (std::vector<int>{10, 21}));
}

TEST_F(ToastOverlayTest, TimesOutUntapped) {
    ToastOverlay toast;
    std::optional<bool> answer;
    toast.show({"", "short", 1, false}, [&](bool tapped) { answer = tapped; });
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!answer && std::chrono::steady_clock::now() < deadline)
        g_main_context_iteration(nullptr, TRUE);
    ASSERT_TRUE(answer);
    EXPECT_FALSE(*answer);
    EXPECT_FALSE(toast.showing());
}

} // namespace
