// Installs the crash handlers with the dump given, then faults:
//   crash_probe <dump> segv|abort

#include "app/shell/CrashReports.h"

#include <cstdlib>
#include <cstring>
#include <string>

namespace {

[[gnu::noinline]] void crashHere(const char* how, volatile int* where) {
    if (std::strcmp(how, "abort") == 0)
        std::abort();
    *where = 1;
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 3)
        return 2;
    orbelle::app::CrashReports reports(argv[1], std::string(argv[1]) + ".report", "/opt/orbelle/orbelle", "9.9");
    reports.install();
    // An address the compiler cannot see is null.
    crashHere(argv[2], reinterpret_cast<volatile int*>(std::strtoul("0", nullptr, 10) + static_cast<unsigned>(argc - 3)));
    return 0;
}
