#pragma once

#include <functional>

namespace orbelle::ui {

// The three ad-block lists (hosts, addresses, filter patterns) as the
// settings screen drives them.
class AdBlockLists {
public:
    enum class UpdateResult { Updated, Unchanged, Failed };
    // The share of the update done, 0 to 1.
    using Progress = std::function<void(double fraction)>;
    using Done = std::function<void(UpdateResult result)>;

    virtual ~AdBlockLists() = default;
    // Main thread.
    virtual void loadAll() = 0;
    virtual void unloadAll() = 0;
    // Returns at once; fetches the lists off the main thread. Progress and
    // done may be called on any thread; done once, last.
    virtual void checkForUpdates(Progress progress, Done done) = 0;
};

} // namespace orbelle::ui
