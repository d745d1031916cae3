/*
 * Backs bookmarks up to a folder named by an absolute path or a GIO URI. The public write and read
 * ask for the location on the calling thread. They run the blocking writeNow or readNow on the
 * serial worker, log failures there and post the outcome back through the main queue. A write
 * fills the temporary file, flushes it, moves it over the copy and flushes the folder. On a local
 * disk the copy thus holds either the old or the new bytes whole.
 */
#include "app/bookmarks/SyncFolder.h"

#include "app/base/AppLog.h"

#include <gio/gio.h>

#include <algorithm>
#include <fcntl.h>
#include <memory>
#include <unistd.h>

namespace orbelle::app {
namespace {
constexpr char kLogTag[] = "sync-folder";
constexpr char kTemporaryName[] = "bookmarks.db.tmp";

// Deleters that release GIO objects and errors on every early return.
struct ObjectUnref {
    void operator()(gpointer object) const { g_object_unref(object); }
};
template <typename T>
using GPtr = std::unique_ptr<T, ObjectUnref>;

struct ErrorFree {
    void operator()(GError* error) const { g_error_free(error); }
};
using ErrorPtr = std::unique_ptr<GError, ErrorFree>;

// A path or a URI; a relative path names nothing.
GPtr<GFile> fileFor(const std::string& location) {
    if (location.empty())
        return nullptr;
    if (location.front() == '/')
        return GPtr<GFile>(g_file_new_for_path(location.c_str()));
    if (g_uri_is_valid(location.c_str(), G_URI_FLAGS_NONE, nullptr))
        return GPtr<GFile>(g_file_new_for_uri(location.c_str()));
    return nullptr;
}

bool isReachableFolder(GFile* folder) {
    // A null file, a missing location or anything that is not a directory, such as a plain file or
    // an unreachable mount, is no container.
    return folder && g_file_query_file_type(folder, G_FILE_QUERY_INFO_NONE, nullptr) == G_FILE_TYPE_DIRECTORY;
}

// Local files only: GIO offers no flush of a remote file or folder.
void syncLocal(GFile* file, bool folder) {
    // A file with no local path gives null here and skips the flush.
    std::unique_ptr<char, decltype(&g_free)> path(g_file_get_path(file), &g_free);
    if (!path)
        return;
    // O_DIRECTORY opens the folder itself, so its fsync makes the rename durable; open and fsync
    // failures are ignored because the data is already written.
    const int fd = ::open(path.get(), (folder ? O_RDONLY | O_DIRECTORY : O_RDONLY) | O_CLOEXEC);
    if (fd < 0)
        return;
    ::fsync(fd);
    ::close(fd);
}
} // namespace

SyncFolder::SyncFolder(tidelink::base::MainQueue& mainQueue, std::function<std::string()> location,
                       bookmarks::ArchiveLimits limits)
    : mainQueue_(mainQueue), location_(std::move(location)), limits_(limits), worker_("bookmarks-sync") {}

SyncFolder::~SyncFolder() = default;

bool SyncFolder::available() const { return !location_().empty(); }

SyncFolder::WriteOutcome SyncFolder::writeNow(const std::string& location, const std::string& bytes,
                                              std::string& error) {
    const GPtr<GFile> folder = fileFor(location);
    if (!isReachableFolder(folder.get()))
        return WriteOutcome::NoContainer;
    // The temporary sits beside the copy in the same folder, so the move replaces the copy within
    // one file system.
    const GPtr<GFile> temporary(g_file_get_child(folder.get(), kTemporaryName));
    const GPtr<GFile> copy(g_file_get_child(folder.get(), kCopyName));
    GError* raw = nullptr;
    if (!g_file_replace_contents(temporary.get(), bytes.data(), bytes.size(), nullptr, FALSE,
                                 G_FILE_CREATE_REPLACE_DESTINATION, nullptr, nullptr, &raw)) {
        ErrorPtr failure(raw);
        // A null error still gives a message.
        error = failure ? failure->message : "cannot write";
        return WriteOutcome::Failed;
    }
    syncLocal(temporary.get(), false);
    if (!g_file_move(temporary.get(), copy.get(), G_FILE_COPY_OVERWRITE, nullptr, nullptr, nullptr, &raw)) {
        ErrorPtr failure(raw);
        error = failure ? failure->message : "cannot replace the copy";
        // The leftover temporary is removed; a failure to delete it is ignored.
        g_file_delete(temporary.get(), nullptr, nullptr);
        return WriteOutcome::Failed;
    }
    syncLocal(folder.get(), true);
    return WriteOutcome::Written;
}

SyncFolder::ReadResult SyncFolder::readNow(const std::string& location, std::size_t maxBytes) {
    ReadResult result;
    const GPtr<GFile> folder = fileFor(location);
    if (!isReachableFolder(folder.get())) {
        result.outcome = ReadResult::Outcome::NoContainer;
        return result;
    }
    const GPtr<GFile> copy(g_file_get_child(folder.get(), kCopyName));
    GError* raw = nullptr;
    GPtr<GFileInputStream> stream(g_file_read(copy.get(), nullptr, &raw));
    if (!stream) {
        ErrorPtr failure(raw);
        const bool missing = failure && g_error_matches(failure.get(), G_IO_ERROR, G_IO_ERROR_NOT_FOUND);
        result.outcome = missing ? ReadResult::Outcome::Missing : ReadResult::Outcome::Failed;
        result.error = failure ? failure->message : "cannot open the copy";
        return result;
    }
    // One byte past the limit is enough for the decoder to refuse the copy.
    char buffer[65536];
    while (result.bytes.size() <= maxBytes) {
        // The request never goes past maxBytes + 1 in total: with maxBytes 100000, the first read
        // asks 65536 and the second 34465, and once 100001 bytes are held the loop ends.
        const std::size_t wanted = std::min(sizeof buffer, maxBytes + 1 - result.bytes.size());
        const gssize done = g_input_stream_read(G_INPUT_STREAM(stream.get()), buffer, wanted, nullptr, &raw);
        if (done < 0) {
            ErrorPtr failure(raw);
            result.outcome = ReadResult::Outcome::Failed;
            result.error = failure ? failure->message : "cannot read the copy";
            // A read that fails partway returns no bytes, so a truncated copy never reaches the
            // decoder.
            result.bytes.clear();
            return result;
        }
        if (done == 0)
            break;
        result.bytes.append(buffer, static_cast<std::size_t>(done));
    }
    result.outcome = ReadResult::Outcome::Read;
    return result;
}

void SyncFolder::write(std::string bytes, std::function<void(WriteOutcome)> done) {
    // The location is read now on the calling thread, and the job keeps its own copy, so a later
    // change of the setting does not redirect this job.
    worker_.post([this, location = location_(), bytes = std::move(bytes), done = std::move(done)]() mutable {
        std::string error;
        const WriteOutcome outcome = writeNow(location, bytes, error);
        if (outcome == WriteOutcome::Failed)
            APPLOGW("backup to %s failed: %s", location.c_str(), error.c_str());
        else if (outcome == WriteOutcome::NoContainer)
            APPLOGW("backup: %s is not a reachable folder", location.c_str());
        // done runs on the main queue, never on the worker.
        mainQueue_.post([done = std::move(done), outcome] { done(outcome); });
    });
}

void SyncFolder::read(std::function<void(ReadResult)> done) {
    worker_.post([this, location = location_(), done = std::move(done)]() mutable {
        ReadResult result = readNow(location, limits_.maxBytes);
        // Missing is logged with the failures; a successful read is not logged.
        if (result.outcome == ReadResult::Outcome::Failed || result.outcome == ReadResult::Outcome::Missing)
            APPLOGW("restore from %s failed: %s", location.c_str(), result.error.c_str());
        else if (result.outcome == ReadResult::Outcome::NoContainer)
            APPLOGW("restore: %s is not a reachable folder", location.c_str());
        mainQueue_.post([done = std::move(done), result = std::move(result)]() mutable { done(std::move(result)); });
    });
}

} // namespace orbelle::app
