#pragma once

namespace tidelink::service {

// A write to a peer that has gone must fail with EPIPE instead of ending
// the process. Called once when the stack starts; later calls do nothing.
void ignoreBrokenPipeSignal();

} // namespace tidelink::service
