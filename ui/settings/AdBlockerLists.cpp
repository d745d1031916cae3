/*
 * Adapts the process's AdBlocker to the settings screen's AdBlockLists interface. Loading and
 * unloading touch all three blocker lists in a fixed order. An update check forwards progress and
 * maps the blocker's result onto the screen's result.
 */
#include "ui/settings/AdBlockerLists.h"

#include "AdBlocker/AdBlocker.h"

namespace orbelle::ui {

namespace {
// Any value other than Updated or Unchanged, Failed included, ends at the final return as Failed.
AdBlockLists::UpdateResult screenResult(adblock::AdBlocker::UpdateResult result) {
    switch (result) {
    case adblock::AdBlocker::UpdateResult::Updated:
        return AdBlockLists::UpdateResult::Updated;
    case adblock::AdBlocker::UpdateResult::Unchanged:
        return AdBlockLists::UpdateResult::Unchanged;
    case adblock::AdBlocker::UpdateResult::Failed:
        break;
    }
    return AdBlockLists::UpdateResult::Failed;
}
} // namespace

void AdBlockerLists::loadAll() {
    blocker_.loadBlackList();
    blocker_.loadBlackListQuennet();
    blocker_.loadBlackListQuennetIPs();
}

void AdBlockerLists::unloadAll() {
    blocker_.unloadBlackList();
    blocker_.unloadBlackListQuennet();
    blocker_.unloadBlackListQuennetIPs();
}

void AdBlockerLists::checkForUpdates(Progress progress, Done done) {
    // When the blocker reports that the check did not start, done is called here with Failed, so
    // the caller still hears an outcome.
    const bool started = blocker_.checkForUpdates(
        [progress](double fraction) {
            // An empty progress function is allowed and is simply not called.
            if (progress)
                progress(fraction);
        },
        [done](adblock::AdBlocker::UpdateResult result) { done(screenResult(result)); });
    if (!started)
        done(UpdateResult::Failed);
}

} // namespace orbelle::ui
