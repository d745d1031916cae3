// The program behind the orbelle command: makes the application and hands it
// the process.
// It leaves through std::_Exit, never through static teardown, which would
// race the stack's threads.

#include "main/ApplicationId.h"
#include "main/Bundle.h"
#include "ui/gtk/OrbelleApplication.h"

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <sys/prctl.h>
#include <unistd.h>

static_assert(std::string_view(orbelle::app::kApplicationId) ==
              std::string_view(orbelle::ui::gtk::OrbelleApplication::kApplicationId));

namespace {

std::string executablePath(const char* argv0) {
    char buffer[PATH_MAX];
    ssize_t length = readlink("/proc/self/exe", buffer, sizeof buffer - 1);
    if (length > 0) {
        return std::string(buffer, static_cast<size_t>(length));
    }
    return argv0 ? argv0 : "orbelle";
}

} // namespace

int main(int argc, char** argv) {
    // First, while no thread reads the environment.
    const orbelle::ui::ThemeChoice theme = orbelle::ui::gtk::OrbelleApplication::takeGtkTheme();
    // The orbelle command became this file: the process keeps the command's
    // name in ps and the system monitor. Before any thread, which inherits it.
    prctl(PR_SET_NAME, "orbelle", 0, 0, 0);
    // gtkmm opens the display as soon as the application object exists; the
    // version needs none.
    for (int index = 1; index < argc && std::string(argv[index]) != "--"; ++index) {
        if (std::string(argv[index]) == "--version") {
            orbelle::ui::gtk::OrbelleApplication::printVersion(ORBELLE_VERSION);
            std::_Exit(0);
        }
    }
    // The orbelle command forwarded already; a start that took the name in
    // between is forwarded by the application's own registration.
    orbelle::app::Bundle::registerResources();
    auto application = orbelle::ui::gtk::OrbelleApplication::create(ORBELLE_VERSION, executablePath(argv[0]), theme);
    int status = application->run(argc, argv);
    if (status == 0) {
        status = application->exitStatus();
    }
    std::fflush(stdout);
    std::fflush(stderr);
    std::_Exit(status);
}
