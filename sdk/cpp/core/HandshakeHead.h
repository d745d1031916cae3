#pragma once

// Composing and splitting the text of a connection head. Pure: no I/O, so
// every rule is testable on plain strings.

#include <cstdint>
#include <istream>
#include <map>
#include <ostream>
#include <string>
#include <utility>

namespace tidelink::service {

using HeaderMap = std::map<std::string, std::string>;

struct StatusLine {
    std::string version;
    int32_t code = 0;
    std::string reason;
};

class HandshakeHead {
public:
    // "POST /tidelink HTTP/1.0", CR LF, the header lines, CR LF.
    static std::string requestHead(const HeaderMap& headers);
    // "HTTP/1.0 <code> <reason>", CR LF, the header lines, CR LF.
    static std::string responseHead(int32_t code, const std::string& reason, const HeaderMap& headers);
    // "<name>: <value>" CR LF per header, in byte order of the names; nothing
    // is escaped.
    static void writeHeaders(std::ostream& out, const HeaderMap& headers);

    // Each fills `incoming` from the header lines (the first of two equal
    // names wins) and answers from the first line:
    // the method word;
    static std::string parseRequest(const std::string& head, HeaderMap& incoming);
    // the status code ("Failed to parse as integer: <word>" when it is not a
    // number, std::out_of_range when the line has fewer than two words);
    static int32_t parseResponseCode(const std::string& head, HeaderMap& incoming);
    // version, code and the reason (words 2 onward joined by one blank).
    static StatusLine parseResponse(const std::string& head, HeaderMap& incoming);

    // Reads trimmed lines up to an empty one. A line without a colon throws
    // std::runtime_error "Failed to parse key-value"; a name that holds a
    // control character or NUL, or a service version that is not one, is
    // refused with status 400.
    static void parseHeaders(std::istream& in, HeaderMap& incoming);

    // The one reading of a header line: the name before the first colon and
    // the value after it, both trimmed. The same rules decide what a peer's
    // header is and what the log censors.
    static std::pair<std::string, std::string> splitHeaderLine(const std::string& line);

    // "x-zove-svc-version": decimal digits, 0 to 32767; anything else is
    // refused with status 400 as a bad version.
    static int16_t serviceVersion(const std::string& text);
    // The service version of a head, refused the same way when the head
    // has none.
    static int16_t serviceVersionOf(const HeaderMap& headers);

    // The value of a header that must be there; std::out_of_range
    // "map::at:  key not found" otherwise.
    static const std::string& requiredHeader(const HeaderMap& headers, const std::string& name);

    // A head as it may appear in a log line: the value of every header whose
    // parsed name is a token or secret (in any letter case) is replaced by
    // "[censored]", and so is every line that is no header at all.
    static std::string logText(const std::string& head);

    // A reason fit for a status line: CR and LF become blanks, so a text
    // that quotes peer input cannot end the line or add headers.
    static std::string reasonText(const std::string& reason);
};

} // namespace tidelink::service
