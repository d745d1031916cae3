#pragma once

#include "ui/settings/AdBlockLists.h"

namespace orbelle::adblock {
class AdBlocker;
}

namespace orbelle::ui {

// The settings screen's ad-block lists over the process's list holder.
class AdBlockerLists final : public AdBlockLists {
public:
    explicit AdBlockerLists(adblock::AdBlocker& blocker) : blocker_(blocker) {}

    void loadAll() override;
    void unloadAll() override;
    // A request while an update runs is refused and reported as failed.
    void checkForUpdates(Progress progress, Done done) override;

private:
    adblock::AdBlocker& blocker_;
};

} // namespace orbelle::ui
