/*
 * Keeps a map from token to an open descriptor, the name it was added under, its size at that time
 * and a count of adds, all behind one mutex. add makes a path with newServedPath (a random token
 * plus a sanitised name) and registers it through addAt, which parses the path back with
 * tokenAndName. remove lowers the count and closes the descriptor at zero. open looks up token and
 * name, duplicates the descriptor under the lock, and hands the copy to ContainedFile::adopt
 * capped at the stored size.
 */
#include "streaming/HandedFiles.h"

#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

namespace orbelle::streaming {

namespace {

constexpr char kPrefix[] = "/handed/";

std::optional<std::string> newToken() {
    // Sixteen bytes give the 32 hex digits that tokenAndName requires.
    unsigned char bytes[16];
    size_t got = 0;
    while (got < sizeof bytes) {
        // getrandom may fill fewer bytes than asked, so the loop continues from `got`. An
        // interrupted call is retried; any other error yields no token.
        const ssize_t count = ::getrandom(bytes + got, sizeof bytes - got, 0);
        if (count < 0) {
            if (errno == EINTR)
                continue;
            return std::nullopt;
        }
        got += static_cast<size_t>(count);
    }
    static constexpr char kHex[] = "0123456789abcdef";
    std::string token;
    for (const unsigned char byte : bytes) {
        // High nibble first: byte 0xa5 becomes "a5".
        token += kHex[byte >> 4];
        token += kHex[byte & 0x0f];
    }
    return token;
}

// {token, name} of "/handed/<token>/<name>" as newServedPath makes it.
std::optional<std::pair<std::string, std::string>> tokenAndName(const std::string& servedPath) {
    const std::string prefix = kPrefix;
    if (!servedPath.starts_with(prefix))
        return std::nullopt;
    const std::string rest = servedPath.substr(prefix.size());
    const std::size_t slash = rest.find('/');
    if (slash == std::string::npos)
        return std::nullopt;
    std::string token = rest.substr(0, slash);
    std::string name = rest.substr(slash + 1);
    // A name servedName would change is refused. Since only the first slash splits token from
    // name, "a/b" or ".x" after it fails here.
    if (token.size() != 32 || name.empty() || HandedFiles::servedName(name) != name)
        return std::nullopt;
    return std::make_pair(std::move(token), std::move(name));
}

} // namespace

HandedFiles::~HandedFiles() { clear(); }

std::string HandedFiles::servedName(const std::string& name) {
    std::string out;
    for (const char c : name)
        out += (c == '/' || c == '\\' || c == '\0') ? '_' : c;
    const size_t start = out.find_first_not_of('.');
    // Leading dots go: ".hidden" becomes "hidden", and "..." becomes empty and then "file".
    out = start == std::string::npos ? std::string() : out.substr(start);
    return out.empty() ? std::string("file") : out;
}

std::optional<std::string> HandedFiles::newServedPath(const std::string& name) {
    const auto token = newToken();
    if (!token)
        return std::nullopt;
    return kPrefix + *token + "/" + servedName(name);
}

std::optional<std::string> HandedFiles::add(int fd, const std::string& name) {
    auto served = newServedPath(name);
    if (!served) {
        // The descriptor is taken even on failure, so it is closed here.
        if (fd >= 0)
            ::close(fd);
        return std::nullopt;
    }
    // addAt closes the descriptor itself when it refuses.
    if (!addAt(*served, fd))
        return std::nullopt;
    return served;
}

bool HandedFiles::addAt(const std::string& servedPath, int fd) {
    struct stat status {};
    const auto parts = tokenAndName(servedPath);
    if (fd < 0 || !parts || ::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) {
        if (fd >= 0)
            ::close(fd);
        return false;
    }
    // The size is fixed now; open later serves only this many bytes.
    Entry entry{fd, parts->second, static_cast<std::uint64_t>(status.st_size)};
    std::lock_guard lock(mutex_);
    // Adding at a token already held closes the old descriptor and keeps the count of adds. For
    // example, holders 1 becomes 2, so two removes end it.
    const auto [found, added] = entries_.emplace(parts->first, entry);
    if (!added) {
        ::close(found->second.fd);
        entry.holders = found->second.holders + 1;
        found->second = entry;
    }
    return true;
}

void HandedFiles::remove(const std::string& servedPath) {
    const auto parts = tokenAndName(servedPath);
    if (!parts)
        return;
    std::lock_guard lock(mutex_);
    const auto found = entries_.find(parts->first);
    // The count drops first; the descriptor is closed only when it reaches zero.
    if (found == entries_.end() || --found->second.holders > 0)
        return;
    ::close(found->second.fd);
    entries_.erase(found);
}

void HandedFiles::clear() {
    std::lock_guard lock(mutex_);
    for (const auto& [token, entry] : entries_)
        ::close(entry.fd);
    entries_.clear();
}

std::size_t HandedFiles::size() const {
    std::lock_guard lock(mutex_);
    return entries_.size();
}

std::optional<ContainedFile> HandedFiles::open(const std::vector<std::string>& segments) const {
    // A handed path has exactly two segments, {token, name}.
    if (segments.size() != 2)
        return std::nullopt;
    int copy = -1;
    Entry expected;
    {
        std::lock_guard lock(mutex_);
        const auto found = entries_.find(segments[0]);
        // Both must match: a right token under another name serves nothing.
        if (found == entries_.end() || found->second.name != segments[1])
            return std::nullopt;
        // A descriptor of its own: a removal meanwhile cannot close it.
        copy = ::fcntl(found->second.fd, F_DUPFD_CLOEXEC, 0);
        // Copied under the lock, with the descriptor, so the size belongs to the same entry.
        expected = found->second;
    }
    if (copy < 0)
        return std::nullopt;
    // adopt closes the copy when the file is no longer regular or is shorter than when added.
    return ContainedFile::adopt(copy, expected.size);
}

} // namespace orbelle::streaming
