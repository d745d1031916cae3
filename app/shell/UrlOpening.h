#pragma once

// What an opened URL asks for, by its text alone. Pure.

#include <string>
#include <string_view>

namespace orbelle::app {

class UrlOpening {
public:
    enum class Kind {
        File,    // a file URL: the local-media screen takes it
        Foreign, // neither ours nor a web address: refused, nothing stored
        Opaque,  // ours without a path ("orbelle:x"): the browser comes forward, nothing stored
        Web,     // ours, or an http(s) address: the browser opens `address`
    };
    struct Decision {
        Kind kind = Kind::Foreign;
        std::string address; // Web: the http or https address
    };

    static Decision decide(std::string_view uri);
    // Every "orbelle://", "orbelles://", "orbelle-pro://", "orbelle-pros://"
    // in the text (in this order) as "http://" or "https://".
    static std::string webAddress(std::string_view uri);
    // The scheme of a URI when it is one by RFC 3986's letters (a letter,
    // then letters, digits, "+", "-", "."), else empty.
    static std::string schemeOf(std::string_view uri);
};

} // namespace orbelle::app
