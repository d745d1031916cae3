// The found-video row's states.

#include "ui/browser/found/FoundVideoRow.h"

#include <gtest/gtest.h>

using namespace orbelle::ui;

namespace {

// Input fields by position: a video exists, this row is selected, the TV is playing, an update is
// pending.
TEST(FoundVideoRowTest, StatesFollowTheSelectionAndTheTv) {
    using State = FoundVideoRow::State;
    using Colour = FoundVideoRow::Colour;
    using Image = FoundVideoRow::Image;
    struct Case {
        bool selected;
        bool playing;
        bool pending;
        State state;
        const char* text;
        Colour colour;
        Image image;
    };
    // For a selected row a pending update gives Syncing, otherwise Now casting; the image is Pause
    // exactly when playing and pending differ (playing without pending, or pending without
    // playing), and Play for an unselected row.
    const Case cases[] = {
        {true, true, true, State::Syncing, "Syncing... Please wait.", Colour::LightGrey, Image::Play},
        {true, true, false, State::NowCasting, "Now casting:", Colour::CastBlue, Image::Pause},
        {true, false, true, State::Syncing, "Syncing... Please wait.", Colour::LightGrey, Image::Pause},
        {true, false, false, State::NowCasting, "Now casting:", Colour::CastBlue, Image::Play},
        {false, true, true, State::TapToCast, "Tap here to cast video:", Colour::CastBlue, Image::Play},
        {false, false, false, State::TapToCast, "Tap here to cast video:", Colour::CastBlue, Image::Play},
    };
    for (const auto& c : cases) {
        const auto content = FoundVideoRow::content({true, c.selected, c.playing, c.pending}, "Title", "Shown");
        // Joins the text with the flags so a failure message names the case.
        const std::string what = std::string(c.text) + (c.playing ? " playing" : "") + (c.pending ? " pending" : "");
        EXPECT_EQ(content.state, c.state) << what;
        EXPECT_EQ(content.text, c.text) << what;
        EXPECT_EQ(content.colour, c.colour) << what;
        EXPECT_EQ(content.image, c.image) << what;
        // Only the offer changes the detail text, bold, blinking.
        const bool offer = c.state == State::TapToCast;
        EXPECT_EQ(content.detail.has_value(), offer) << what;
        EXPECT_EQ(content.bold, offer) << what;
        EXPECT_EQ(content.blink, offer) << what;
        EXPECT_EQ(content.highlightsOnTap, offer) << what;
    }
}

TEST(FoundVideoRowTest, WithoutAVideoTheRowSaysSo) {
    // All inputs default to false, so no video exists.
    const auto content = FoundVideoRow::content({}, "Title", "Shown");
    EXPECT_EQ(content.state, FoundVideoRow::State::NoVideo);
    EXPECT_EQ(content.text, "No Videolink found to cast!");
    EXPECT_TRUE(content.italic);
    EXPECT_EQ(content.colour, FoundVideoRow::Colour::Black);
    EXPECT_EQ(content.image, FoundVideoRow::Image::None);
    // Detail is an empty string here, not absent as in the non-offer states above.
    EXPECT_EQ(content.detail, "");
    EXPECT_FALSE(content.highlightsOnTap);
}

TEST(FoundVideoRowTest, ANewTitleSlidesInAndTheSameDoesNot) {
    // slideIn compares the new title with the one shown, and detail carries the new title.
    EXPECT_TRUE(FoundVideoRow::content({true}, "New", "Old").slideIn);
    EXPECT_FALSE(FoundVideoRow::content({true}, "Same", "Same").slideIn);
    EXPECT_EQ(FoundVideoRow::content({true}, "New", "Old").detail, "New");
}

TEST(FoundVideoRowTest, TheTvsErrorTakesThePlaceOfNowCastingButNotOfSyncing) {
    const TvReport::Error error{"The TV reports an error:", "It gave no reason."};
    // A video, selected, not playing, no pending update, with the TV's error.
    FoundVideoRow::Inputs inputs{true, true, false, false, error};
    const auto content = FoundVideoRow::content(inputs, "Title", "Shown");
    EXPECT_EQ(content.state, FoundVideoRow::State::TvError);
    EXPECT_EQ(content.text, error.headline);
    EXPECT_EQ(content.detail, error.reason);
    EXPECT_EQ(content.colour, FoundVideoRow::Colour::Error);
    // A click casts it again.
    EXPECT_EQ(content.image, FoundVideoRow::Image::Play);
    EXPECT_TRUE(content.highlightsOnTap);
    EXPECT_FALSE(content.blink);

    inputs.pendingUpdate = true;
    // A pending update outranks the TV's error.
    EXPECT_EQ(FoundVideoRow::content(inputs, "Title", "Shown").state, FoundVideoRow::State::Syncing);
    // Another row of the page is offered whatever the TV says.
    inputs.isSelected = false;
    EXPECT_EQ(FoundVideoRow::content(inputs, "Title", "Shown").state, FoundVideoRow::State::TapToCast);
}

} // namespace
