#pragma once

#include "sdk/thrift/core/ThreadHandle.h"

#include <thrift/server/TServer.h>

#include <memory>
#include <utility>

namespace tidelink::service {

// Runs one remote-procedure server on a joinable thread of its own. The
// handle comes back unstarted and owns the server; the owner starts it, and
// the thread serves until the server is stopped.
ThreadHandle makeThriftServerThread(apache::thrift::server::TServer* server);

// The same for two servers; each thread shares its server's ownership.
std::pair<ThreadHandle, ThreadHandle> makeThriftServerThreads(std::shared_ptr<apache::thrift::server::TServer> first,
                                                              std::shared_ptr<apache::thrift::server::TServer> second);

// A null server throws InternalException.
void stopThriftServer(apache::thrift::server::TServer* server);

// Stops the thread's server and joins the thread: returns only after the
// serve loop has ended. Throws InternalException when the thread does not
// run a server.
void stopThriftServerThread(ThreadHandle& thread);

} // namespace tidelink::service
