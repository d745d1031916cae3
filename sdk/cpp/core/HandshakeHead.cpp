/*
 * Writes and reads the text heads of the connection handshake. The builders emit a first line,
 * "name: value" headers and a blank line, each ending in CRLF. The parsers split the first line
 * into blank-separated words, then feed header lines through splitHeaderLine into the caller's map
 * until a blank line, checking any service version header on the way. Malformed input ends in
 * HandshakeRefusal with 400 or a standard exception. logText renders a head with secret header
 * values hidden.
 */
#include "sdk/cpp/core/HandshakeHead.h"

#include "sdk/cpp/base/stringex.h"
#include "sdk/cpp/core/HandshakeHeaderNames.h"
#include "sdk/cpp/core/HandshakeRefusal.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <sstream>
#include <stdexcept>
#include <vector>

using tidelink::base::parseInt;
using tidelink::base::parseKeyValue;
using tidelink::base::toDecimal;
using tidelink::base::trim;

namespace tidelink::service {

namespace {

// Words between single blanks: two blanks side by side enclose an empty word.
std::vector<std::string> splitAtBlanks(const std::string& line) {
    // "a  b" splits into "a", "", "b", and an empty line gives one empty word, so the result is
    // never empty.
    std::vector<std::string> words;
    size_t start = 0;
    while (true) {
        size_t end = line.find(' ', start);
        if (end == std::string::npos) {
            words.push_back(line.substr(start));
            return words;
        }
        words.push_back(line.substr(start, end - start));
        start = end + 1;
    }
}

// The first line, trimmed; `in` is left at the first header line.
std::vector<std::string> firstLineWords(std::istream& in) {
    std::string line;
    std::getline(in, line);
    return splitAtBlanks(trim(line));
}

constexpr int32_t kBadRequest = 400;
constexpr int16_t kHighestVersion = 32767;

// Headers whose values never reach a log line.
constexpr std::array<const char*, 1> kCensoredNames = {HandshakeHeaderNames::devToken};

bool isControl(unsigned char c) { return c < 0x20 || c == 0x7f; }

bool isCensoredName(const std::string& name) {
    std::string lower = name;
    std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
    return std::any_of(kCensoredNames.begin(), kCensoredNames.end(),
                       [&](const char* censored) { return lower == censored; });
}

// One line of a head for the log, without its LF. Only the parser decides
// what the line is, so no spelling of a secret header slips past.
std::string censoredLine(const std::string& line) {
    // A trailing CR is kept so the censored line ends as the original did.
    const std::string cr = !line.empty() && line.back() == '\r' ? "\r" : "";
    try {
        auto header = HandshakeHead::splitHeaderLine(line);
        return isCensoredName(header.first) ? header.first + ": [censored]" + cr : line;
    } catch (const std::exception&) {
        // A line that is not a valid header may still hold secret text, so the whole line is
        // hidden.
        return "[censored]" + cr;
    }
}

int32_t codeWord(const std::vector<std::string>& words) {
    // A first line with a single word has no code and throws out_of_range.
    if (words.size() < 2) {
        throw std::out_of_range("status line has no code");
    }
    return parseInt(words[1]);
}

} // namespace

std::string HandshakeHead::requestHead(const HeaderMap& headers) {
    std::ostringstream out;
    out << HandshakeHeaderNames::method << ' ' << HandshakeHeaderNames::path << ' '
        << HandshakeHeaderNames::protocolName << HandshakeHeaderNames::protocolVersion << "\r\n";
    writeHeaders(out, headers);
    out << "\r\n";
    return out.str();
}

std::string HandshakeHead::responseHead(int32_t code, const std::string& reason, const HeaderMap& headers) {
    std::ostringstream out;
    out << HandshakeHeaderNames::protocolName << HandshakeHeaderNames::protocolVersion << ' ' << toDecimal(code) << ' '
        << reason << "\r\n";
    writeHeaders(out, headers);
    out << "\r\n";
    return out.str();
}

void HandshakeHead::writeHeaders(std::ostream& out, const HeaderMap& headers) {
    for (const auto& [name, value] : headers) {
        // Names and values are written unescaped, so a CR or LF inside one would end the line
        // early.
        out << name << ": " << value << "\r\n";
    }
}

std::string HandshakeHead::parseRequest(const std::string& head, HeaderMap& incoming) {
    // A NUL before the first LF, or anywhere when there is no LF, refuses the request with 400
    // before any parsing.
    if (head.find('\0') < head.find('\n')) {
        throw HandshakeRefusal("Bad Request", kBadRequest);
    }
    std::istringstream in(head);
    std::vector<std::string> words = firstLineWords(in);
    parseHeaders(in, incoming);
    // splitAtBlanks always yields a word, so words[0] exists; it may be empty.
    return words[0];
}

int32_t HandshakeHead::parseResponseCode(const std::string& head, HeaderMap& incoming) {
    std::istringstream in(head);
    std::vector<std::string> words = firstLineWords(in);
    parseHeaders(in, incoming);
    // Headers are parsed before the code, so the caller's map is filled even when the status line
    // then throws.
    return codeWord(words);
}

StatusLine HandshakeHead::parseResponse(const std::string& head, HeaderMap& incoming) {
    std::istringstream in(head);
    std::vector<std::string> words = firstLineWords(in);
    parseHeaders(in, incoming);
    StatusLine status;
    status.version = words[0];
    status.code = codeWord(words);
    // Words from the third on are rejoined with single blanks. Because empty words are kept, runs
    // of blanks survive: "Not  Found" stays as it was.
    for (size_t i = 2; i < words.size(); ++i) {
        if (i > 2) {
            status.reason += ' ';
        }
        status.reason += words[i];
    }
    return status;
}

void HandshakeHead::parseHeaders(std::istream& in, HeaderMap& incoming) {
    std::string line;
    while (std::getline(in, line)) {
        // A line that is empty after trimming ends the headers, such as the lone "\r" of the CRLF
        // blank line.
        if (trim(line).empty()) {
            return;
        }
        auto [name, value] = splitHeaderLine(line);
        if (name == HandshakeHeaderNames::svcVersion) {
            // Called only to check the value: a bad version throws HandshakeRefusal during
            // parsing, and the result is discarded.
            serviceVersion(value);
        }
        incoming.emplace(std::move(name), std::move(value));
    }
}

std::pair<std::string, std::string> HandshakeHead::splitHeaderLine(const std::string& line) {
    // Splits at the first colon, so a value may itself contain colons.
    const size_t colon = line.find(':');
    if (colon == std::string::npos) {
        throw std::runtime_error("Failed to parse key-value");
    }
    std::string name = line.substr(0, colon);
    std::string value = line.substr(colon + 1);
    trim(name);
    trim(value);
    // A control character left in the trimmed name, such as a tab inside it, refuses the head with
    // 400.
    if (std::any_of(name.begin(), name.end(), [](unsigned char c) { return isControl(c); })) {
        throw HandshakeRefusal("Bad header name", kBadRequest);
    }
    return {std::move(name), std::move(value)};
}

int16_t HandshakeHead::serviceVersion(const std::string& text) {
    int32_t version = 0;
    // At most five digits means stoi cannot overflow. "99999" passes here and is refused by the
    // range check, "007" gives 7, and an empty or signed text is refused.
    const bool digits = !text.empty() && text.size() <= 5 &&
                        std::all_of(text.begin(), text.end(), [](unsigned char c) { return c >= '0' && c <= '9'; });
    if (digits) {
        version = std::stoi(text);
    }
    if (!digits || version > kHighestVersion) {
        throw HandshakeRefusal("Bad version", kBadRequest);
    }
    return static_cast<int16_t>(version);
}

int16_t HandshakeHead::serviceVersionOf(const HeaderMap& headers) {
    auto found = headers.find(HandshakeHeaderNames::svcVersion);
    if (found == headers.end()) {
        throw HandshakeRefusal("Bad version", kBadRequest);
    }
    return serviceVersion(found->second);
}

const std::string& HandshakeHead::requiredHeader(const HeaderMap& headers, const std::string& name) {
    auto found = headers.find(name);
    if (found == headers.end()) {
        throw std::out_of_range("map::at:  key not found");
    }
    return found->second;
}

std::string HandshakeHead::logText(const std::string& head) {
    std::string text;
    size_t start = 0;
    bool firstLine = true;
    // Each LF-delimited line keeps its CR. The first line and blank lines are copied unchanged;
    // every other line goes through censoredLine. A final LF is reproduced but adds no empty line.
    while (start < head.size()) {
        size_t end = head.find('\n', start);
        const bool lastLine = end == std::string::npos;
        if (lastLine) {
            end = head.size();
        }
        std::string line = head.substr(start, end - start);
        std::string blank = line;
        if (!firstLine && !trim(blank).empty()) {
            line = censoredLine(line);
        }
        text += line;
        if (!lastLine) {
            text += '\n';
        }
        firstLine = false;
        start = end + 1;
    }
    return text;
}

std::string HandshakeHead::reasonText(const std::string& reason) {
    std::string text = reason;
    for (char& c : text) {
        // Replacing CR and LF with blanks keeps a reason from breaking out of a status line.
        if (c == '\r' || c == '\n') {
            c = ' ';
        }
    }
    return text;
}

} // namespace tidelink::service
