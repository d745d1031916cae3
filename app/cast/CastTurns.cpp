#include "app/cast/CastTurns.h"

#include <utility>

namespace orbelle::app {

CastTurns::Turn CastTurns::begin(std::function<void()> ended) {
    Turn turn;
    turn.entry_ = std::make_shared<Turn::Entry>();
    turn.entry_->onEnded = std::move(ended);
    const auto before = std::exchange(latest_, turn.entry_).lock();
    if (before && !before->ended) {
        before->ended = true;
        if (auto onEnded = std::exchange(before->onEnded, {}))
            onEnded();
    }
    return turn;
}

} // namespace orbelle::app
