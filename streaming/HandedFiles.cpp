#include "streaming/HandedFiles.h"

#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace orbelle::streaming {

namespace {

constexpr char kPrefix[] = "/handed/";

std::optional<std::string> newToken() {
    unsigned char bytes[16];
    size_t got = 0;
    while (got < sizeof bytes) {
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
        token += kHex[byte >> 4];
        token += kHex[byte & 0x0f];
    }
    return token;
}

bool sameTime(const timespec& a, const timespec& b) { return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec; }

} // namespace

HandedFiles::~HandedFiles() { clear(); }

std::string HandedFiles::servedName(const std::string& name) {
    std::string out;
    for (const char c : name)
        out += (c == '/' || c == '\\' || c == '\0') ? '_' : c;
    const size_t start = out.find_first_not_of('.');
    out = start == std::string::npos ? std::string() : out.substr(start);
    return out.empty() ? std::string("file") : out;
}

std::optional<std::string> HandedFiles::add(int fd, const std::string& name) {
    struct stat status {};
    const auto token = newToken();
    if (fd < 0 || !token || ::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) {
        if (fd >= 0)
            ::close(fd);
        return std::nullopt;
    }
    Entry entry{fd, servedName(name), static_cast<std::uint64_t>(status.st_size), status.st_mtim};
    const std::string served = kPrefix + *token + "/" + entry.name;
    std::lock_guard lock(mutex_);
    entries_.emplace(*token, std::move(entry));
    return served;
}

void HandedFiles::remove(const std::string& servedPath) {
    const std::string prefix = kPrefix;
    if (!servedPath.starts_with(prefix))
        return;
    const std::string rest = servedPath.substr(prefix.size());
    const std::string token = rest.substr(0, rest.find('/'));
    std::lock_guard lock(mutex_);
    const auto found = entries_.find(token);
    if (found == entries_.end())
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
    if (segments.size() != 2)
        return std::nullopt;
    int copy = -1;
    Entry expected;
    {
        std::lock_guard lock(mutex_);
        const auto found = entries_.find(segments[0]);
        if (found == entries_.end() || found->second.name != segments[1])
            return std::nullopt;
        // A descriptor of its own: a removal meanwhile cannot close it.
        copy = ::fcntl(found->second.fd, F_DUPFD_CLOEXEC, 0);
        expected = found->second;
    }
    if (copy < 0)
        return std::nullopt;
    struct stat status {};
    if (::fstat(copy, &status) != 0 || static_cast<std::uint64_t>(status.st_size) != expected.size ||
        !sameTime(status.st_mtim, expected.modified)) {
        ::close(copy);
        return std::nullopt;
    }
    return ContainedFile::adopt(copy);
}

} // namespace orbelle::streaming
