#pragma once

#include <signal.h>

namespace orbelletest {

// A peer that goes away mid-write must fail the write, not end the test run;
// every test that includes this header gets it, whatever it uses of it.
inline const bool sigpipeIgnored = (signal(SIGPIPE, SIG_IGN), true);

} // namespace orbelletest
