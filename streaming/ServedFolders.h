#pragma once

#include <string>

namespace orbelle::streaming {

// The two folders the local web server serves from: the application's
// documents folder and its temporary folder.
struct ServedFolders {
    std::string documents;
    std::string tmp;
};

} // namespace orbelle::streaming
