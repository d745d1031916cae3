/*
 * A settings store kept in a line-based key file. The anonymous helpers do the raw file work:
 * creating folders, reading a whole file, and replacing a file atomically through mkostemp, fsync,
 * rename and a folder fsync. The keyfile namespace holds pure text transforms over parsed lines:
 * escape, lookup, set, remove and salvage. Each KeyFileStore method takes mutex_, reads the file
 * again, applies one transform to group [Settings] and writes the whole text back. defaults_
 * answers only when the file has no such key.
 */
#include "platform/linux/KeyFileStore.h"

#include "sdk/cpp/base/Logger.h"
#include "sdk/cpp/base/Utf8.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace tideplay {

namespace {
constexpr char kLogTag[] = "identity";
constexpr char kGroup[] = "Settings";

// With the pointer-returning strerror_r, the message may or may not sit in `buffer`. It is copied
// into the returned string before `buffer` goes out of scope.
std::string errnoText(int number) {
    char buffer[256];
    return strerror_r(number, buffer, sizeof buffer);
}

// A non-empty HOME wins. Otherwise the passwd entry of the effective uid is used. If that lookup
// fails, for example because 16384 bytes of buffer are too few, the result is "/".
std::string homeFolder() {
    if (const char* home = std::getenv("HOME"); home && *home) {
        return home;
    }
    passwd entry{};
    passwd* found = nullptr;
    std::vector<char> buffer(16384);
    if (::getpwuid_r(::geteuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found && found->pw_dir) {
        return found->pw_dir;
    }
    return "/";
}

// Like mkdir -p; folders made here are private.
void makeFolders(const std::string& folder) {
    // The search starts at index 1, so a leading '/' does not yield an empty first part. "/a/b"
    // tries "/a" and then "/a/b". The last pass uses npos, and substr(0, npos) is the whole path.
    // EEXIST is accepted, so folders that already exist pass.
    for (size_t slash = folder.find('/', 1);; slash = folder.find('/', slash + 1)) {
        const std::string part = folder.substr(0, slash);
        if (!part.empty() && ::mkdir(part.c_str(), 0700) != 0 && errno != EEXIST) {
            TPLOGE("cannot create %s: %s", part.c_str(), errnoText(errno).c_str());
            return;
        }
        if (slash == std::string::npos) {
            return;
        }
    }
}

// The whole file, or none (errno set) when it cannot be read.
std::optional<std::string> readWhole(const std::string& path) {
    // O_NONBLOCK keeps the open from waiting for a writer when the path is a FIFO.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
        return std::nullopt;
    }
    std::string text;
    char buffer[65536];
    while (true) {
        const ssize_t got = ::read(fd, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got < 0) {
            // errno is saved across close, because setAsideIfUnreadable reads it after a nullopt
            // result.
            const int error = errno;
            ::close(fd);
            errno = error;
            return std::nullopt;
        }
        if (got == 0) {
            break;
        }
        text.append(buffer, static_cast<size_t>(got));
    }
    ::close(fd);
    return text;
}

// The whole file; empty when it cannot be read.
std::string readFile(const std::string& path) { return readWhole(path).value_or(std::string()); }

// Short writes are resumed and EINTR is retried. On any other error the function returns false and
// leaves errno as write set it.
bool writeAll(int fd, const std::string& text) {
    size_t written = 0;
    while (written < text.size()) {
        const ssize_t n = ::write(fd, text.data() + written, text.size() - written);
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            return false;
        }
        written += static_cast<size_t>(n);
    }
    return true;
}

// A reader never sees half a file: the new text goes to a temporary file in
// the same folder, reaches the disk, and then takes the old one's place.
bool replaceFileAtomically(const std::string& path, const std::string& text) {
    const size_t slash = path.rfind('/');
    // Worked cases: "/x" has its slash at 0 and gives "/"; "a/b" gives "a"; "settings.ini" gives
    // ".". Keeping the temporary file in the same folder keeps the rename on one filesystem.
    const std::string folder = slash == std::string::npos ? "." : path.substr(0, slash == 0 ? 1 : slash);
    makeFolders(folder);
    std::string temporary = path + ".XXXXXX";
    // mkostemp rewrites the XXXXXX suffix in place, inside `temporary`, so the later rename and
    // unlink use the real name.
    const int fd = ::mkostemp(temporary.data(), O_CLOEXEC);
    if (fd < 0) {
        TPLOGE("cannot save %s: %s", path.c_str(), errnoText(errno).c_str());
        return false;
    }
    const bool written = writeAll(fd, text) && ::fsync(fd) == 0;
    // errno is taken before close, so a failed write or fsync keeps its own reason.
    const int writeError = errno;
    ::close(fd);
    if (!written || ::rename(temporary.c_str(), path.c_str()) != 0) {
        // If the write succeeded, the failure came from rename, and errno still holds the rename's
        // error.
        const int error = written ? errno : writeError;
        ::unlink(temporary.c_str());
        TPLOGE("cannot save %s: %s", path.c_str(), errnoText(error).c_str());
        return false;
    }
    // Syncing the folder makes the rename itself durable. A failure here is ignored, because the
    // new file is already in place.
    const int folderFd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folderFd >= 0) {
        ::fsync(folderFd);
        ::close(folderFd);
    }
    return true;
}

// Leading space and tab are stripped. The trailing strip also removes '\r', so lines from CRLF
// files compare cleanly. An all-blank line gives an empty view.
std::string_view trimmed(std::string_view text) {
    const size_t start = text.find_first_not_of(" \t");
    if (start == std::string_view::npos) {
        return {};
    }
    const size_t end = text.find_last_not_of(" \t\r");
    return text.substr(start, end - start + 1);
}

// `text` keeps the line exactly as read, so rewrites reproduce untouched lines byte for byte.
struct Line {
    std::string text;
    std::string group; // the group the line belongs to
    bool isHeader = false;
    std::string key; // set for key=value lines
    std::string rawValue;
};

std::vector<Line> parseLines(const std::string& text) {
    std::vector<Line> lines;
    std::string group;
    std::istringstream input(text);
    std::string raw;
    while (std::getline(input, raw)) {
        Line line;
        line.text = raw;
        const std::string_view content = trimmed(raw);
        // "[Settings]" sets the group to "Settings" for the lines that follow it. Lines before any
        // header carry the group "".
        if (content.size() >= 2 && content.front() == '[' && content.back() == ']') {
            group = std::string(content.substr(1, content.size() - 2));
            line.isHeader = true;
        } else if (!content.empty() && content.front() != '#') {
            // A line with no '=' keeps an empty key. The key is trimmed on both sides, but the
            // value is trimmed only at its start, apart from a final '\r'. Trailing blanks in a
            // value are kept.
            const size_t equals = raw.find('=');
            if (equals != std::string::npos) {
                line.key = std::string(trimmed(std::string_view(raw).substr(0, equals)));
                std::string_view value = std::string_view(raw).substr(equals + 1);
                const size_t start = value.find_first_not_of(" \t");
                value = start == std::string_view::npos ? std::string_view() : value.substr(start);
                if (!value.empty() && value.back() == '\r') {
                    value.remove_suffix(1);
                }
                line.rawValue = std::string(value);
            }
        }
        line.group = group;
        lines.push_back(std::move(line));
    }
    return lines;
}

} // namespace

namespace keyfile {

std::string escapeValue(std::string_view value) {
    std::string text;
    for (size_t i = 0; i < value.size(); ++i) {
        switch (value[i]) {
        case ' ':
            // Only a leading blank would be lost to trimming.
            text += i == 0 ? "\\s" : " ";
            break;
        case '\n':
            text += "\\n";
            break;
        case '\t':
            text += "\\t";
            break;
        case '\r':
            text += "\\r";
            break;
        case '\\':
            text += "\\\\";
            break;
        default:
            text += value[i];
        }
    }
    return text;
}

std::string unescapeValue(std::string_view value) {
    std::string text;
    for (size_t i = 0; i < value.size(); ++i) {
        // A lone backslash at the end is kept as is. An unknown escape such as "\x" keeps both
        // characters.
        if (value[i] != '\\' || i + 1 == value.size()) {
            text += value[i];
            continue;
        }
        switch (value[++i]) {
        case 's':
            text += ' ';
            break;
        case 'n':
            text += '\n';
            break;
        case 't':
            text += '\t';
            break;
        case 'r':
            text += '\r';
            break;
        case '\\':
            text += '\\';
            break;
        default:
            text += '\\';
            text += value[i];
        }
    }
    return text;
}

// Keys that contain '=', brackets or line breaks, start with '#', or have blanks at either end are
// refused. Reading back would split or trim them differently.
bool isValidKey(std::string_view key) {
    return !key.empty() && key.find_first_of("=[]\n\r") == std::string_view::npos && key.front() != '#' &&
           trimmed(key).size() == key.size();
}

// Every call parses the whole text again. Header lines are excluded, so a key never matches a
// header.
bool lookup(const std::string& text, std::string_view group, std::string_view key, std::string& value) {
    bool found = false;
    for (const Line& line : parseLines(text)) {
        // A repeated key: the last one holds, as in other key-file readers.
        if (!line.isHeader && line.group == group && line.key == key) {
            value = unescapeValue(line.rawValue);
            found = true;
        }
    }
    return found;
}

// lastOfGroup points just past the group's last non-blank line. An appended key therefore sits
// before blank separator lines. Example: setting b in "[Settings]\na=1\n\n[Other]" puts "b=1"
// right after "a=1". The first copy of the key is replaced in place and every later copy in that
// group is dropped. The result always ends with '\n'.
std::string withValue(const std::string& text, std::string_view group, std::string_view key, std::string_view value) {
    const std::string entry = std::string(key) + "=" + escapeValue(value);
    std::vector<Line> lines = parseLines(text);
    std::vector<std::string> out;
    bool groupSeen = false;
    bool written = false;
    size_t lastOfGroup = 0; // index in `out` after the group's last non-blank line
    for (const Line& line : lines) {
        if (line.isHeader && line.group == group) {
            groupSeen = true;
            out.push_back(line.text);
            lastOfGroup = out.size();
            continue;
        }
        if (!line.isHeader && line.group == group && groupSeen) {
            if (line.key == key) {
                if (!written) {
                    out.push_back(entry);
                    written = true;
                    lastOfGroup = out.size();
                }
                continue; // later copies would hide the new value
            }
            out.push_back(line.text);
            if (!trimmed(line.text).empty()) {
                lastOfGroup = out.size();
            }
            continue;
        }
        out.push_back(line.text);
    }
    if (!groupSeen) {
        // A blank line separates the new header from non-blank text before it.
        if (!out.empty() && !trimmed(out.back()).empty()) {
            out.emplace_back();
        }
        out.push_back("[" + std::string(group) + "]");
        out.push_back(entry);
    } else if (!written) {
        out.insert(out.begin() + static_cast<std::ptrdiff_t>(lastOfGroup), entry);
    }
    std::string result;
    for (const std::string& line : out) {
        result += line;
        result += '\n';
    }
    return result;
}

// Each line is checked on its own, and the first failing line's 1-based number is recorded. A bad
// header clears inGroup, so key lines are dropped until the next good header. Example:
// "[Settings]\nx\na=1\n" keeps the header and "a=1" with keptValues 1, and sets firstBadLine to 2.
// Empty text gives nullopt.
std::optional<Salvage> salvage(std::string_view text) {
    Salvage result;
    // Keys count only under a header that parsed.
    bool inGroup = false;
    size_t number = 0;
    for (size_t start = 0; start < text.size();) {
        const size_t end = text.find('\n', start);
        const std::string_view raw = text.substr(start, end == std::string_view::npos ? end : end - start);
        // The last line needs no trailing newline, yet `kept` always ends its lines with one.
        start = end == std::string_view::npos ? text.size() : end + 1;
        ++number;
        const std::string_view content = trimmed(raw);
        bool parses = raw.find('\0') == std::string_view::npos && tidelink::base::isValidUtf8(raw);
        bool isValue = false;
        if (!content.empty() && content.front() != '#') {
            if (content.front() == '[') {
                parses = parses && content.size() >= 2 && content.back() == ']';
                inGroup = parses;
            } else {
                const size_t equals = raw.find('=');
                isValue = parses && inGroup && equals != std::string_view::npos &&
                          !trimmed(raw.substr(0, equals)).empty();
                parses = isValue;
            }
        }
        if (parses) {
            result.kept.append(raw).append("\n");
            result.keptValues += isValue ? 1 : 0;
        } else if (result.firstBadLine == 0) {
            result.firstBadLine = number;
        }
    }
    if (result.firstBadLine == 0) {
        return std::nullopt;
    }
    return result;
}

// Every copy of the key in the group is dropped, and every other line keeps its original text.
std::string withoutValue(const std::string& text, std::string_view group, std::string_view key) {
    std::string result;
    for (const Line& line : parseLines(text)) {
        if (!line.isHeader && line.group == group && line.key == key) {
            continue;
        }
        result += line.text;
        result += '\n';
    }
    return result;
}

} // namespace keyfile

KeyFileStore::KeyFileStore(std::string path) : path_(std::move(path)) {}

std::string KeyFileStore::defaultSettingsPath() {
    const char* configHome = std::getenv("XDG_CONFIG_HOME");
    // The XDG rules ignore a relative folder.
    const std::string base = (configHome && configHome[0] == '/') ? configHome : homeFolder() + "/.config";
    return base + "/orbelle/settings.ini";
}

// A stored value wins over the default even when it is empty. A file that cannot be read counts as
// empty, so defaults answer.
std::string KeyFileStore::valueForKey(const std::string& key) {
    std::lock_guard lock(mutex_);
    std::string value;
    if (keyfile::lookup(readFile(path_), kGroup, key, value)) {
        return value;
    }
    auto it = defaults_.find(key);
    return it == defaults_.end() ? std::string() : it->second;
}

// The key is checked before locking. The whole file is rewritten even when it already holds this
// value.
void KeyFileStore::setValue(const std::string& key, const std::string& value) {
    if (!keyfile::isValidKey(key)) {
        TPLOGE("persisted value refused: the key cannot be written as a key-file key");
        return;
    }
    std::lock_guard lock(mutex_);
    replaceFileAtomically(path_, keyfile::withValue(readFile(path_), kGroup, key, value));
}

// Each key is compared with the working text, so unchanged keys leave it alone. The file is
// written once, and only when the text differs from what was read.
void KeyFileStore::setValues(const std::map<std::string, std::string>& values) {
    std::lock_guard lock(mutex_);
    const std::string before = readFile(path_);
    std::string text = before;
    for (const auto& [key, value] : values) {
        if (!keyfile::isValidKey(key)) {
            TPLOGE("persisted value refused: the key cannot be written as a key-file key");
            continue;
        }
        std::string stored;
        if (!keyfile::lookup(text, kGroup, key, stored) || stored != value) {
            text = keyfile::withValue(text, kGroup, key, value);
        }
    }
    if (text != before) {
        replaceFileAtomically(path_, text);
    }
}

void KeyFileStore::removeValue(const std::string& key) {
    std::lock_guard lock(mutex_);
    const std::string before = readFile(path_);
    std::string stored;
    // A key that is absent leaves the file untouched.
    if (!keyfile::lookup(before, kGroup, key, stored)) {
        return;
    }
    replaceFileAtomically(path_, keyfile::withoutValue(before, kGroup, key));
}

bool KeyFileStore::setAsideIfUnreadable() {
    std::lock_guard lock(mutex_);
    struct stat info {};
    // A path that cannot be stat'ed, such as a missing file, is left alone and gives false.
    if (::stat(path_.c_str(), &info) != 0) {
        return false;
    }
    std::string reason;
    keyfile::Salvage salvaged;
    if (!S_ISREG(info.st_mode)) {
        reason = "not a regular file";
    } else if (const std::optional<std::string> text = readWhole(path_); !text) {
        reason = "cannot read: " + errnoText(errno);
    } else if (std::optional<keyfile::Salvage> rest = keyfile::salvage(*text)) {
        reason = "line " + std::to_string(rest->firstBadLine) + " does not parse";
        salvaged = std::move(*rest);
    } else {
        return false;
    }
    // The suffix is the current time in seconds. If that name exists, "-2", "-3" and so on are
    // tried until a free name is found.
    const std::string base = path_ + ".unreadable-" + std::to_string(static_cast<long long>(std::time(nullptr)));
    std::string aside = base;
    for (int attempt = 2; ::access(aside.c_str(), F_OK) == 0; ++attempt) {
        aside = base + "-" + std::to_string(attempt);
    }
    if (::rename(path_.c_str(), aside.c_str()) != 0) {
        TPLOGE("%s is unreadable (%s) and cannot be moved aside: %s", path_.c_str(), reason.c_str(),
               errnoText(errno).c_str());
        return false;
    }
    TPLOGW("%s is unreadable (%s): moved aside to %s, %zu values kept", path_.c_str(), reason.c_str(), aside.c_str(),
           salvaged.keptValues);
    // When no values were saved, the path is left empty, and defaults answer until the next save.
    if (salvaged.keptValues > 0) {
        replaceFileAtomically(path_, salvaged.kept);
    }
    return true;
}

// A later registration overrides an earlier one key by key. Defaults live only in memory.
void KeyFileStore::registerDefaults(const std::map<std::string, std::string>& defaults) {
    std::lock_guard lock(mutex_);
    for (const auto& [key, value] : defaults) {
        defaults_[key] = value;
    }
}

} // namespace tideplay
