#include "sdk/cpp/core/HandshakeHead.h"

#include "sdk/cpp/base/stringex.h"
#include "sdk/cpp/core/HandshakeHeaderNames.h"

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

int32_t codeWord(const std::vector<std::string>& words) {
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
        out << name << ": " << value << "\r\n";
    }
}

std::string HandshakeHead::parseRequest(const std::string& head, HeaderMap& incoming) {
    std::istringstream in(head);
    std::vector<std::string> words = firstLineWords(in);
    parseHeaders(in, incoming);
    return words[0];
}

int32_t HandshakeHead::parseResponseCode(const std::string& head, HeaderMap& incoming) {
    std::istringstream in(head);
    std::vector<std::string> words = firstLineWords(in);
    parseHeaders(in, incoming);
    return codeWord(words);
}

StatusLine HandshakeHead::parseResponse(const std::string& head, HeaderMap& incoming) {
    std::istringstream in(head);
    std::vector<std::string> words = firstLineWords(in);
    parseHeaders(in, incoming);
    StatusLine status;
    status.version = words[0];
    status.code = codeWord(words);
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
        if (trim(line).empty()) {
            return;
        }
        std::istringstream lineStream(line);
        auto [name, value] = parseKeyValue(lineStream, ':');
        incoming.emplace(std::move(name), std::move(value));
    }
}

const std::string& HandshakeHead::requiredHeader(const HeaderMap& headers, const std::string& name) {
    auto found = headers.find(name);
    if (found == headers.end()) {
        throw std::out_of_range("map::at:  key not found");
    }
    return found->second;
}

std::string HandshakeHead::logText(const std::string& head) {
    static const std::string tokenLine = std::string(HandshakeHeaderNames::devToken) + ":";
    std::string text = head;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) {
            end = text.size();
        }
        if (text.compare(start, tokenLine.size(), tokenLine) == 0) {
            size_t valueEnd = end;
            if (valueEnd > start && text[valueEnd - 1] == '\r') {
                --valueEnd;
            }
            const size_t valueStart = start + tokenLine.size();
            static const std::string censored = " [censored]";
            text.replace(valueStart, valueEnd - valueStart, censored);
            end = valueStart + censored.size() + (end - valueEnd);
        }
        start = end + 1;
    }
    return text;
}

std::string HandshakeHead::reasonText(const std::string& reason) {
    std::string text = reason;
    for (char& c : text) {
        if (c == '\r' || c == '\n') {
            c = ' ';
        }
    }
    return text;
}

} // namespace tidelink::service
