// The key and value record shared by the activity and property-event groups.
// Both fields are always written and neither is required when read.
namespace cpp tidelink.service.event
namespace py tidelink.event

struct Property {
  1: binary key,
  2: binary value
}
