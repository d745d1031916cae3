#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace orbelle::streaming {

// The host a URL names, read as leniently as the TV's players read it: a
// WHATWG URL parser, which also takes backslashes and any number of
// slashes after a special scheme and maps the host's characters, and
// readers that drop more around a line. Pure functions.
class UrlHost {
public:
    // What a URL names as its host.
    struct Named {
        // The scheme and authority as written: all that decides the host.
        std::size_t originLength = 0;
        // The host as written (no user info, no port). A backslash in an
        // authority that readers end at different places stays in it,
        // which no host reading places.
        std::string_view host;
    };

    // The text without the control characters, spaces and Unicode spaces
    // around it, which readers drop.
    static std::string_view trimmed(std::string_view text);

    // The one rule for "this names an absolute http or https address": the
    // text begins with that scheme and its colon, in any letter case, as a
    // scheme is read. Gives the scheme in lower case ("HTTP://h/x" gives
    // "http"); none for any other text, among them paths that only begin
    // with those letters ("httpish.m3u8") and "//h/x", which are read
    // against the address they were found at.
    static std::optional<std::string_view> httpScheme(std::string_view text);

    // The host a URL without tabs and line breaks names: after
    // "scheme://", after a special scheme (http, https, ws, wss, ftp) and
    // any number of slashes or backslashes, or after two or more leading
    // slashes or backslashes (the TV reads those on http). "file:" names
    // the TV itself: an empty host. None for any other text (a path).
    static std::optional<Named> named(std::string_view url);

    // The port the URL named() read gives after its host, else its
    // scheme's (0 for one without a default); a URL that begins with
    // slashes is read on http. 0 for a port that is no number.
    static std::uint16_t port(std::string_view url, const Named& named);

    // The scheme, the host as mapped() and the port of a URL without tabs
    // and line breaks, as one text: two URLs that give the same are one
    // origin to their readers. None when the host cannot be placed or no
    // port is read.
    static std::optional<std::string> origin(std::string_view url);

    // The host as a WHATWG parser reads it before it connects:
    // percent-decoded, full-width forms and ideographic full stops mapped
    // to ASCII, default-ignorable characters dropped, lower case, and an
    // IPv4 address in any spelling ("0x7f.1", "2130706433") as dotted
    // decimal; an IPv6 literal in brackets in its canonical form, without
    // a zone. None for a host the parser refuses, and for one with a
    // character that other mappings may turn into ASCII (superscripts,
    // circled or mathematical digits, ligatures): such a host cannot be
    // placed here.
    static std::optional<std::string> mapped(std::string_view host);
};

} // namespace orbelle::streaming
