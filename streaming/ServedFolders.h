#pragma once

#include <string>

namespace orbelle::streaming {

// The folder the local web server serves files from by their names: the
// application's temporary folder, its own files only (the picture the TV
// shows between casts). Files of the user's are served where they lie,
// each only while the TV has it (LocalWebServer::serveHandedFile).
struct ServedFolders {
    std::string tmp;
};

} // namespace orbelle::streaming
