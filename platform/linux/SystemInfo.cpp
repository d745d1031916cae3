/*
 * Answers the system's name and version from /etc/os-release, using uname for a field that is
 * missing or empty. Every read goes through source(), which uses a test-installed SystemInfoSource
 * when one is stored and otherwise a SystemSource that lives for the whole process. Each getOSName
 * or getOSVersion call rereads and reparses the whole file with parseOsRelease. That function
 * splits KEY=VALUE lines and passes each raw value to unquote.
 */
#include "platform/linux/SystemInfo.h"

#include <atomic>
#include <fstream>
#include <sstream>
#include <sys/utsname.h>

namespace tideplay {

namespace {

class SystemSource final : public SystemInfoSource {
public:
    // The file is read as raw bytes. None comes back only when it cannot be opened, so an empty
    // file gives an empty string and every field then falls back to uname.
    std::optional<std::string> osReleaseText() override {
        std::ifstream input("/etc/os-release", std::ios::binary);
        if (!input) {
            return std::nullopt;
        }
        std::ostringstream text;
        text << input.rdbuf();
        return text.str();
    }
    std::string kernelName() override {
        utsname names{};
        // On uname failure this is empty, so getOSName returns empty too when NAME is also
        // missing.
        return ::uname(&names) == 0 ? names.sysname : "";
    }
    std::string kernelRelease() override {
        utsname names{};
        return ::uname(&names) == 0 ? names.release : "";
    }
};

// A function-local static, so the atomic exists on first use whatever the static initialisation
// order. It holds nullptr until a test installs a source.
std::atomic<SystemInfoSource*>& installedSource() {
    static std::atomic<SystemInfoSource*> source{nullptr};
    return source;
}

SystemInfoSource& source() {
    // Allocated once and never deleted, so it stays usable even during static teardown.
    static SystemInfoSource* system = new SystemSource();
    SystemInfoSource* installed = installedSource().load();
    return installed ? *installed : *system;
}

// Empty when the file is unreadable, the key is absent or its value is empty. Callers treat all
// three alike as missing.
std::string osReleaseField(const char* key) {
    std::optional<std::string> text = source().osReleaseText();
    if (!text) {
        return {};
    }
    const std::map<std::string, std::string> fields = parseOsRelease(*text);
    auto it = fields.find(key);
    return it == fields.end() ? std::string() : it->second;
}

// Undoes the quoting the os-release format allows: double quotes with
// backslash escapes, single quotes taken literally, bare words.
bool unquote(const std::string& raw, std::string& value) {
    // Quoted and bare pieces join into one value: raw "Deb"'ian' gives Debian, and raw "A\"B" x
    // gives A"B, stopping at the blank.
    value.clear();
    size_t i = 0;
    while (i < raw.size()) {
        const char c = raw[i];
        if (c == '"') {
            ++i;
            while (i < raw.size() && raw[i] != '"') {
                // Inside double quotes a backslash is dropped only before a double quote,
                // backslash, dollar or backtick. Before any other character both characters are
                // kept, so \n stays two characters.
                if (raw[i] == '\\' && i + 1 < raw.size() && std::string_view("\"\\$`").find(raw[i + 1]) != std::string_view::npos) {
                    ++i;
                }
                value += raw[i++];
            }
            // An unclosed double quote rejects the whole value, so parseOsRelease leaves that key
            // out.
            if (i == raw.size()) {
                return false;
            }
            ++i;
        } else if (c == '\'') {
            // Single quotes take everything up to the next single quote literally, backslashes
            // included.
            const size_t end = raw.find('\'', i + 1);
            if (end == std::string::npos) {
                return false;
            }
            value.append(raw, i + 1, end - i - 1);
            i = end + 1;
        } else if (c == '\\' && i + 1 < raw.size()) {
            value += raw[i + 1];
            i += 2;
        } else if (c == ' ' || c == '\t') {
            // An unquoted blank ends the value; a trailing comment may follow.
            return true;
        } else {
            value += c;
            ++i;
        }
    }
    return true;
}

} // namespace

std::string getAppId() {
    return "org.orbelle.Orbelle";
}

std::string getOSName() {
    std::string name = osReleaseField("NAME");
    return name.empty() ? source().kernelName() : name;
}

std::string getOSVersion() {
    std::string version = osReleaseField("VERSION_ID");
    return version.empty() ? source().kernelRelease() : version;
}

void setSystemInfoSource(SystemInfoSource* source) {
    installedSource().store(source);
}

std::map<std::string, std::string> parseOsRelease(const std::string& text) {
    std::map<std::string, std::string> fields;
    std::istringstream lines(text);
    std::string line;
    while (std::getline(lines, line)) {
        // Leading blanks are allowed. Blank lines and lines whose first non-blank character is #
        // are skipped.
        size_t start = line.find_first_not_of(" \t");
        if (start == std::string::npos || line[start] == '#') {
            continue;
        }
        const size_t equals = line.find('=', start);
        // Skips lines with no '=' and lines like "=x" whose key would be empty.
        if (equals == std::string::npos || equals == start) {
            continue;
        }
        const std::string key = line.substr(start, equals - start);
        // A key containing a blank, such as "MY KEY=x", makes the line malformed.
        if (key.find_first_of(" \t") != std::string::npos) {
            continue;
        }
        std::string raw = line.substr(equals + 1);
        // Stripping the trailing CR lets CRLF files parse. Trailing blanks go too, but an unquoted
        // blank inside the value still ends it: NAME=a b gives a.
        while (!raw.empty() && (raw.back() == '\r' || raw.back() == ' ' || raw.back() == '\t')) {
            raw.pop_back();
        }
        std::string value;
        if (unquote(raw, value)) {
            // A key that appears again later overwrites its earlier value.
            fields[key] = value;
        }
    }
    return fields;
}

} // namespace tideplay
