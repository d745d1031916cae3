/*
 * Turns the player state and condition a TV reports into an error to show: errorOf gives none
 * unless either of them says error, and reasonOf puts the condition into words.
 */
#include "ui/cast/TvReport.h"

#include "tideplay/client/MediaPlayerStatus.h"

namespace orbelle::ui {
namespace {

constexpr char kHeadline[] = "The TV reports an error:";

const char* reasonOf(std::int32_t condition) {
    // A value outside the enumeration travels as the plain number.
    switch (static_cast<tideplay::MediaPlayerCondition>(condition)) {
    case tideplay::ERROR_CONTENT:
        return "It cannot play this video: it was not found, or its format is not supported.";
    case tideplay::ERROR_CHANNEL:
        return "It cannot reach this video over the network.";
    case tideplay::WARN_CONTENT:
        return "Part of this video is damaged.";
    case tideplay::WARN_BANDWIDTH:
        return "The network is too slow for this video.";
    case tideplay::ERROR_UNKNOWN:
    case tideplay::GOOD:
        return "It gave no reason.";
    }
    // Reached only by numbers that match none of the cases, so every value still gets a reason.
    return "It gave no reason.";
}

bool isErrorCondition(std::int32_t condition) {
    return condition == tideplay::ERROR_CONTENT || condition == tideplay::ERROR_CHANNEL ||
           condition == tideplay::ERROR_UNKNOWN;
}

} // namespace

std::optional<TvReport::Error> TvReport::errorOf(std::int32_t state, std::int32_t condition) {
    // A warning alone is no error: state ERROR with WARN_BANDWIDTH gives the slow-network reason,
    // while a non-ERROR state with WARN_BANDWIDTH gives none.
    if (state != tideplay::ERROR && !isErrorCondition(condition))
        return std::nullopt;
    return Error{kHeadline, reasonOf(condition)};
}

} // namespace orbelle::ui
