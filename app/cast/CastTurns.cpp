/*
 * Ends turns through one helper that marks an entry ended and runs its callback at most once;
 * begin and endLatest differ only in the reason passed.
 */
#include "app/cast/CastTurns.h"

#include <utility>

namespace orbelle::app {

namespace {
template <typename Entry>
void end(const std::shared_ptr<Entry>& entry, CastTurns::Ending why) {
    if (!entry || entry->ended)
        return;
    entry->ended = true;
    if (auto onEnded = std::exchange(entry->onEnded, {}))
        onEnded(why);
}
} // namespace

CastTurns::Turn CastTurns::begin(Ended ended) {
    Turn turn;
    turn.entry_ = std::make_shared<Entry>();
    turn.entry_->onEnded = std::move(ended);
    // latest_ is weak, so a turn whose holder dropped it locks to null here and ends without any
    // callback.
    end(std::exchange(latest_, turn.entry_).lock(), Ending::LaterCast);
    return turn;
}

void CastTurns::endLatest() { end(std::exchange(latest_, {}).lock(), Ending::Stopped); }

} // namespace orbelle::app
