// The property-event group: publishers register named properties with the
// broker and report their changes; subscribers subscribe through the
// subscription manager and are told on a callback service of their own.
// Fields that hold enumeration values are plain i32, so an unknown value
// survives as that number.

include "core.thrift"
include "event.thrift"

namespace cpp tidelink.service.event
namespace py tidelink.tpen

enum PropertyBrokerResult {
  SUCCESSFUL = 0,
  UNSUCCESSFUL = 1,
  UNSUCCESSFUL_INVALID_PARAMS = 2,
  UNSUCCESSFUL_PUBLISHER_NOT_REGISTERED = 3,
  UNSUCCESSFUL_PROPERTIES_NOT_REGISTERED = 4
}

enum SubscriptionResult {
  ALL_PROPERTIES_SUBSCRIBED = 0,
  NO_PROPERTIES_SUBSCRIBED = 1,
  FEW_PROPERTIES_SUBSCRIBED = 2,
  RENEWED = 3,
  RENEWAL_FAILURE = 4
}

enum SubscriptionReason {
  ALL_PROPERTIES_AVAILABLE = 0,
  PROPERTY_NOT_EXPOSED = 1,
  RENEWAL_SUCCESSFUL = 2,
  SUBSCRIPTION_ID_INVALID = 3,
  PUBLISHER_NOT_PRESENT = 4,
  INTERNAL_ERROR = 5,
  DEVICE_UNREACHABLE = 6,
  INVALID_PARAMS = 7
}

enum NotificationPolicyType {
  IMMEDIATE = 0,
  RATE_BASED = 1,
  VALUE_BASED = 2
}

struct NotificationPolicy {
  1: i32 policyType,
  2: string policyParameter
}

struct PropertySubscriptionInfo {
  1: string propertyKey,
  2: NotificationPolicy notificationPolicy
}

// Written whole: every field travels, an empty list included.
struct SubscriptionReply {
  1: string subscriptionId,
  2: i64 expirationTimeInMillis,
  3: i32 result,
  4: i32 reason,
  5: list<event.Property> subscribedProperties
}

service PropertyBroker {
  i32 registerProperties(1: core.Description publisher, 2: list<event.Property> properties,
                         3: core.Device publishingDevice),
  i32 registerExtendedProperties(1: core.Description publisher, 2: list<event.Property> properties,
                                 3: core.Device publishingDevice),
  i32 deregisterAllProperties(1: core.Description publisher, 2: core.Device publishingDevice),
  i32 publisherPropertiesChanged(1: core.Description publisher, 2: list<event.Property> properties,
                                 3: core.Device publishingDevice)
}

service PropertySubscriptionManager {
  SubscriptionReply subscribeListener(1: core.Description publisher, 2: core.DeviceCallback callback,
                                      3: list<PropertySubscriptionInfo> properties),
  SubscriptionReply renewSubscription(1: string subscriptionId),
  i32 cancelSubscription(1: string subscriptionId)
}

service PropertyChangeCallback {
  oneway void onPropertyChanged(1: core.Device publishingDevice, 2: core.Description publisher,
                                3: event.Property changedProperty),
  oneway void onPropertiesChanged(1: core.Device publishingDevice, 2: core.Description publisher,
                                  3: list<event.Property> properties),
  oneway void publisherDeregistered(1: core.Device publishingDevice, 2: core.Description publisher)
}
