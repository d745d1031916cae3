#pragma once

#include <string_view>

namespace orbelle::streaming {

// The Content-Type of a served file, from its name's extension in lower
// case: the types a TV is handed (HLS playlists as
// "application/vnd.apple.mpegurl", "css" as "text/css"), else
// "application/octet-stream".
class MimeTypes {
public:
    static std::string_view forName(std::string_view fileName);
};

} // namespace orbelle::streaming
