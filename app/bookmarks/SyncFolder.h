#pragma once

// The bookmark backup's container on this system: the folder of the
// setting "syncFolder", a path or a GIO location (gvfs serves WebDAV, SMB
// and SFTP there). An empty setting is no identity; a location that is not
// a reachable folder is no container. The copy is "bookmarks.db" at its
// root, replaced through "bookmarks.db.tmp" beside it. The lookup and the
// copy run on the "bookmarks-sync" worker, since a network folder can
// block; outcomes are posted to the main queue.

#include "bookmarks/ArchiveLimits.h"
#include "bookmarks/BackupLocation.h"
#include "sdk/cpp/base/MainQueue.h"
#include "sdk/cpp/base/SerialQueue.h"

#include <functional>
#include <string>

namespace orbelle::app {

class SyncFolder final : public bookmarks::BackupLocation {
public:
    static constexpr char kSettingKey[] = "syncFolder";
    static constexpr char kCopyName[] = "bookmarks.db";

    // `location` answers the setting's value; it is asked on the main thread.
    SyncFolder(tidelink::base::MainQueue& mainQueue, std::function<std::string()> location,
               bookmarks::ArchiveLimits limits = {});
    ~SyncFolder() override;
    SyncFolder(const SyncFolder&) = delete;
    SyncFolder& operator=(const SyncFolder&) = delete;

    bool available() const override;
    void write(std::string bytes, std::function<void(WriteOutcome)> done) override;
    void read(std::function<void(ReadResult)> done) override;

    // The same, blocking, for a location given directly.
    static WriteOutcome writeNow(const std::string& location, const std::string& bytes, std::string& error);
    static ReadResult readNow(const std::string& location, std::size_t maxBytes);

private:
    tidelink::base::MainQueue& mainQueue_;
    std::function<std::string()> location_;
    bookmarks::ArchiveLimits limits_;
    // Last: its jobs use the members above and end before they go.
    tidelink::base::SerialQueue worker_;
};

} // namespace orbelle::app
