#pragma once

// Feeds a peer's bytes to a processor the way the stack's servers do: the
// per-message buffered transport, the limited binary protocol, the guard,
// one message after another until the bytes end or the processor stops.

#include <thrift/TProcessor.h>

#include <cstddef>
#include <cstdint>
#include <memory>

namespace orbellefuzz {

void serveConnection(const std::shared_ptr<apache::thrift::TProcessor>& processor, const uint8_t* data,
                     size_t size);

} // namespace orbellefuzz
