#pragma once

// What an opened URL asks for, by its text alone. Pure.

#include <string>
#include <string_view>

namespace orbelle::app {

class UrlOpening {
public:
    enum class Kind {
        File,    // a file URL: the local-media screen takes it
        Foreign, // not ours: refused, nothing stored
        Opaque,  // ours without a path ("orbelle:x"): the browser comes forward, nothing stored
        Web,     // ours: the browser opens `address`
    };
    struct Decision {
        Kind kind = Kind::Foreign;
        std::string address; // Web: the http or https address
    };

    static Decision decide(std::string_view uri);
    // Every "orbelle://", "orbelles://", "orbelle-pro://", "orbelle-pros://"
    // in the text (in this order) as "http://" or "https://".
    static std::string webAddress(std::string_view uri);
    // The name in the folder for a wanted name when `exists` says it is
    // taken: "clip.mp4", "clip-1.mp4", "clip-2.mp4", ...
    template <class Exists>
    static std::string freeName(const std::string& wanted, Exists exists) {
        if (!exists(wanted))
            return wanted;
        const auto dot = wanted.rfind('.');
        const bool hasExtension = dot != std::string::npos && dot != 0;
        const std::string stem = hasExtension ? wanted.substr(0, dot) : wanted;
        const std::string extension = hasExtension ? wanted.substr(dot) : std::string();
        for (unsigned number = 1;; ++number) {
            std::string candidate = stem + "-" + std::to_string(number) + extension;
            if (!exists(candidate))
                return candidate;
        }
    }
};

} // namespace orbelle::app
