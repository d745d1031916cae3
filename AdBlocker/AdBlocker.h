#pragma once

#include "AdBlocker/AdBlockLimits.h"

#include <atomic>
#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace orbelle::adblock {

class ListFetcher;

// The ad-block lists of the documents folder: the filter list's blocking
// rules as compiled ICU patterns, the host list and the address list. They
// live in one immutable snapshot that a load swaps whole, so an examine on
// any thread sees the old lists or the new ones, never half.
class AdBlocker {
public:
    enum class UpdateResult { Updated, Unchanged, Failed };

    // Where the update fetches the four lists.
    struct Sources {
        std::string filterList;    // easylist.txt
        std::string contentRules;  // easylist.json
        std::string hostList;      // blocklist.txt
        std::string addressList;   // blocklist_ips.txt
    };

    struct Environment {
        // The documents folder that holds the four list files.
        std::string documents;
        Sources sources;
        std::shared_ptr<ListFetcher> fetcher;
        // Called on the update worker before the first write of an update
        // that applies ("adblocker_update").
        std::function<void()> updateApplied;
        // Called on the update worker after a new easylist.json was written
        // ("reloadAdblocker").
        std::function<void()> contentRulesChanged;
    };

    // Called on the worker with the share done, 0 to 1.
    using Progress = std::function<void(double)>;
    using Done = std::function<void(UpdateResult)>;

    explicit AdBlocker(AdBlockLimits limits = {});
    // Cancels and joins a running update.
    ~AdBlocker();
    AdBlocker(const AdBlocker&) = delete;
    AdBlocker& operator=(const AdBlocker&) = delete;

    // Once, on the main thread, before the first load.
    void configure(Environment environment);

    // Each load rebuilds its list from its file; a missing file changes
    // nothing.
    void loadBlackList();
    void loadBlackListQuennet();
    void loadBlackListQuennetIPs();
    void unloadBlackList();
    void unloadBlackListQuennet();
    void unloadBlackListQuennetIPs();

    // From any thread.
    bool examineURL(const std::string& url) const;
    bool examineHost(const std::string& host) const;
    bool examineIPs(const std::vector<std::string>& addresses) const;
    // The number of compiled blocking patterns (none loaded: 0).
    std::size_t blockingPatternCount() const;

    static std::optional<std::string> stringBetween(const std::string& text, const std::string& start,
                                                    const std::string& end);

    // The update itself, on the calling thread: fetches the four lists and
    // applies them when the filter list is new. `cancelled` is asked before
    // every step and during the fetches; after a cancel nothing is written.
    UpdateResult updateLists(const Progress& progress, const std::function<bool()>& cancelled);
    // The update on the worker "adblock-update"; `done` is called there
    // (hand its result to the main queue; never start the next update from
    // inside it). False (nothing started) while one runs or after shutdown.
    bool checkForUpdates(Progress progress, Done done);
    // Cancels a running update and waits for it. Later requests are refused.
    void shutdown();

private:
    struct Lists;
    struct FilterRules;

    std::shared_ptr<const Lists> current() const;
    void replace(const std::function<void(Lists&)>& change);
    std::string documentPath(const char* name) const;
    std::shared_ptr<const FilterRules> buildFilterRules(const std::string& text) const;

    const AdBlockLimits limits_;
    Environment environment_;
    mutable std::mutex listsMutex_;
    std::shared_ptr<const Lists> lists_;

    std::mutex workerMutex_;
    std::thread worker_;
    std::atomic<bool> workerBusy_{false};
    std::atomic<bool> cancel_{false};
    bool shutDown_ = false;
};

} // namespace orbelle::adblock
