/*
 * Provides plain POSIX and stream access to the list files: a stat check for presence, a
 * whole-file binary read, and a write that goes to a sibling ".tmp" file. That temporary file is
 * synced and closed, and only then renamed over the target, so readers see either the previous
 * bytes or the complete new ones.
 */
#include "AdBlocker/ListFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <sstream>

namespace orbelle::adblock {

bool ListFile::exists(const std::string& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0;
}

std::optional<std::string> ListFile::read(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return std::nullopt;
    std::ostringstream content;
    content << in.rdbuf();
    if (in.bad())
        return std::nullopt;
    return content.str();
}

bool ListFile::writeAtomically(const std::string& path, std::string_view bytes) {
    const std::string temporary = path + ".tmp";
    // O_TRUNC discards any .tmp left over from an earlier failed write, and mode 0600 keeps the
    // new copy readable by its owner only.
    const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0)
        return false;
    size_t written = 0;
    bool ok = true;
    // write may take fewer bytes than asked, so the loop resumes at `written` and retries on
    // EINTR; for example, 10000 bytes may go out as 8192 and then 1808.
    while (written < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + written, bytes.size() - written);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            ok = false;
            break;
        }
        written += static_cast<size_t>(n);
    }
    ok = ok && ::fsync(fd) == 0;
    // close runs even after a failed write or fsync, so the descriptor is always released, and its
    // own result still counts toward ok.
    ok = (::close(fd) == 0) && ok;
    // On any failure the .tmp file is removed and the target keeps its old content.
    if (!ok || ::rename(temporary.c_str(), path.c_str()) != 0) {
        ::unlink(temporary.c_str());
        return false;
    }
    return true;
}

} // namespace orbelle::adblock
