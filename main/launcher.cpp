// The orbelle command. A start while Orbelle runs hands its arguments to the
// running instance and ends, without loading the toolkit and the web engine
// (the program is large, and loading it is most of what a start costs). A
// first start replaces itself with the program, which keeps the process id.

#include "main/ApplicationId.h"
#include "main/InstanceForwarder.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>

namespace {

std::string ownFolder() {
    char buffer[PATH_MAX];
    ssize_t length = readlink("/proc/self/exe", buffer, sizeof buffer - 1);
    if (length <= 0) {
        return ".";
    }
    std::string path(buffer, static_cast<size_t>(length));
    return path.substr(0, path.rfind('/'));
}

// Beside this command in the build tree; in the private program folder once
// installed (relative, so that an installed tree can move).
std::string programPath() {
    const std::string folder = ownFolder();
    std::string beside = folder + "/" ORBELLE_PROGRAM_NAME;
    if (access(beside.c_str(), X_OK) == 0) {
        return beside;
    }
    return folder + "/" ORBELLE_INSTALLED_PROGRAM;
}

bool asksForVersion(int argc, char** argv) {
    for (int index = 1; index < argc && std::strcmp(argv[index], "--") != 0; ++index) {
        if (std::strcmp(argv[index], "--version") == 0) {
            return true;
        }
    }
    return false;
}

} // namespace

int main(int argc, char** argv) {
    if (!asksForVersion(argc, argv)) {
        if (auto forwarded = orbelle::app::InstanceForwarder::forward(orbelle::app::kApplicationId, argc, argv)) {
            std::fflush(stdout);
            std::fflush(stderr);
            std::_Exit(*forwarded);
        }
    }
    const std::string program = programPath();
    execv(program.c_str(), argv);
    std::fprintf(stderr, "orbelle: cannot start %s: %s\n", program.c_str(), std::strerror(errno));
    return 127;
}
