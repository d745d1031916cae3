#include "ui/shell/SpaceKey.h"

#include <gtest/gtest.h>

namespace {

using orbelle::ui::SpaceKey;
using Focus = SpaceKey::Focus;
using Command = SpaceKey::Command;

TEST(SpaceKeyTest, PlaysOrPausesOnlyWhenNoTextCanTakeTheKey) {
    struct Case {
        Focus focus;
        bool mediaLoaded;
        bool playing;
        std::optional<Command> command;
    };
    for (const Case& c : {
             Case{Focus::Nothing, true, true, Command::Pause},
             Case{Focus::Nothing, true, false, Command::Play},
             Case{Focus::OtherWidget, true, true, Command::Pause},
             Case{Focus::OtherWidget, true, false, Command::Play},
             // Nothing on the TV: the key goes on (a button presses).
             Case{Focus::OtherWidget, false, false, std::nullopt},
             Case{Focus::Nothing, false, false, std::nullopt},
             // Typing a space never pauses the TV.
             Case{Focus::TextField, true, true, std::nullopt},
             Case{Focus::TextField, true, false, std::nullopt},
             Case{Focus::WebPage, true, true, std::nullopt},
             // The focused found-video row takes the key as its press.
             Case{Focus::PressedControl, true, true, std::nullopt},
         }) {
        EXPECT_EQ(SpaceKey::command(c.focus, c.mediaLoaded, c.playing), c.command)
            << static_cast<int>(c.focus) << " loaded=" << c.mediaLoaded << " playing=" << c.playing;
    }
}

} // namespace
