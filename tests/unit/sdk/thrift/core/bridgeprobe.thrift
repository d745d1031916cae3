// Test-only service: a declared exception, a one-way method and two-way
// methods with and without a result, so every bridge has something to
// rewrite.

namespace cpp services_test.probe
namespace py services_test.probe

exception ProbeException {
  1: i32 code,
  2: string message
}

service BridgeProbe {
  i32 measure(1: string text) throws (1: ProbeException failure),
  void act() throws (1: ProbeException failure),
  oneway void tell(1: string text)
}
