#pragma once

#include "platform/linux/PersistedStore.h"

#include <cstddef>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace tideplay {

// Settings in a key file, group [Settings], keys named exactly as the
// system names them. The file is read at every access, so a value another
// process saved is seen; every save replaces the whole file atomically
// (temporary file, fsync, rename), keeping every other line as it was.
// Registered defaults answer for missing keys and are never written.
class KeyFileStore final : public PersistedStore {
public:
    explicit KeyFileStore(std::string path);

    // $XDG_CONFIG_HOME/orbelle/settings.ini, or ~/.config/orbelle/settings.ini.
    static std::string defaultSettingsPath();

    std::string valueForKey(const std::string& key) override;
    // A key that cannot be written as one line is refused and logged.
    void setValue(const std::string& key, const std::string& value) override;
    // Several values in one save; nothing is written when every key
    // already holds its value. A key that cannot be written is refused,
    // logged, and the others are kept.
    void setValues(const std::map<std::string, std::string>& values);
    // The key's line goes; the registered default answers again. Nothing is
    // written when the key is not stored.
    void removeValue(const std::string& key);
    void registerDefaults(const std::map<std::string, std::string>& defaults);

    // A file at the path that is no key file (not a regular file, not
    // readable, or with a line that does not parse) would read as empty and
    // be overwritten by the next save: it is moved aside to
    // "<path>.unreadable-<epoch>" and logged, and the lines that did parse
    // take its place. True when it was moved aside. Before the first read.
    bool setAsideIfUnreadable();

    const std::string& path() const { return path_; }

private:
    std::string path_;
    std::mutex mutex_;
    std::map<std::string, std::string> defaults_;
};

// The key-file text rules, apart from the file.
namespace keyfile {

// Blanks, line breaks and backslashes escaped as \s (leading blank), \n, \t,
// \r and \\, so a value always stays on its line.
std::string escapeValue(std::string_view value);
std::string unescapeValue(std::string_view value);

bool isValidKey(std::string_view key);

// The value of the key in the group; false when it is not there.
bool lookup(const std::string& text, std::string_view group, std::string_view key, std::string& value);

// The text with the key set in the group: its line replaced in place, or
// added at the end of the group, or the group added at the end.
std::string withValue(const std::string& text, std::string_view group, std::string_view key, std::string_view value);

// The text without the key's lines in the group; every other line as it was.
std::string withoutValue(const std::string& text, std::string_view group, std::string_view key);

// What is left of a text with lines that do not parse as a key file's: a
// line parses when it is UTF-8 without NUL and blank, a comment, a group
// header, or key=value after a header that parsed.
struct Salvage {
    // The lines that parse, in their order.
    std::string kept;
    size_t keptValues = 0;
    // 1-based.
    size_t firstBadLine = 0;
};
// None when every line parses.
std::optional<Salvage> salvage(std::string_view text);

} // namespace keyfile

} // namespace tideplay
