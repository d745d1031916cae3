#pragma once

// What the TV's pushed status says went wrong, in the words of this
// computer's user: the found-video row shows it in place of "Now casting:".

#include <cstdint>
#include <optional>
#include <string>

namespace orbelle::ui {

class TvReport {
public:
    struct Error {
        std::string headline;
        // The TV's condition.
        std::string reason;
        bool operator==(const Error&) const = default;
    };

    // None while the TV reports no error: its player state is not ERROR and
    // its condition no ERROR_* one. state and condition are the
    // application's numbers (MediaPlayerStatus).
    static std::optional<Error> errorOf(std::int32_t state, std::int32_t condition);
};

} // namespace orbelle::ui
