// Activities that devices publish, find on other devices and follow. The
// records follow the stack's record rules; enumeration values travel as
// plain integers so an unknown value survives as a number.

include "core.thrift"
include "event.thrift"

namespace cpp tidelink.service.activity
namespace py tidelink.activity

enum ActivityAccessLevel {
  READ = 0,
  CONTROL = 1,
  PRIVATE = 2
}

enum ActivityType {
  DAC = 0,
  CDS = 1
}

enum ActivityAccessChangeResult {
  SUCCESS = 0,
  FAILURE_ACTIVITY_NOT_PRESENT = 1,
  FAILURE_NO_PERMISSION_TO_MODIFY = 2
}

enum ActivitySubscriptionResult {
  SUCCESS = 0,
  FAILURE_NO_DEVICES_AVAILABLE = 1,
  FAILURE_NO_SUCCESSFUL_SUBSCRIPTIONS = 2,
  FAILURE_NO_CURRENT_SUBSCRIPTIONS = 3,
  FAILURE_NO_DEVICES_AUTHORIZED = 4
}

// Ordered by activityId alone (hand-written operator<).
struct BasicActivityKey {
  1: string serviceId,
  2: optional string activityId,
  3: optional string description
}

struct TPActivity {
  1: BasicActivityKey key,
  2: i32 type,
  3: optional i32 accessLevel,
  4: optional list<event.Property> properties,
  5: optional list<core.Device> devicesInvolved,
  6: optional string storeId,
  7: optional string applicationId
}

// expirationTimeInMillis is a lifetime from the grant, not a point in time.
struct ActivityProviderSubscription {
  1: string subscriptionId,
  2: i64 expirationTimeInMillis,
  3: core.Device publisher
}

struct ActivityRegistrarSubscription {
  1: i32 returnCode,
  2: i64 expirationTimeInMillis
}

service ActivityRegistrar {
  void registerActivity(1: core.Device device, 2: TPActivity activity),
  void deregisterActivity(1: core.Device device, 2: BasicActivityKey activityKey),
  list<core.Device> searchActivities(1: core.DeviceCallback callback),
  ActivityRegistrarSubscription subscribeToChanges(1: core.DeviceCallback subscriber),
  ActivityRegistrarSubscription renewSubscriptions(1: core.DeviceCallback subscriber),
  void cancelSubscriptions(1: core.DeviceCallback subscriber),
  void activityDevicesModified(1: core.Device device, 2: BasicActivityKey activityKey, 3: list<core.Device> devices),
  i32 changeActivityAccessLevel(1: core.Device requester, 2: core.Device device, 3: BasicActivityKey key, 4: i32 newAccessLevel)
}

service ActivityProvider {
  oneway void getCurrentActivities(1: core.DeviceCallback callback),
  ActivityProviderSubscription subscribeToChanges(1: core.DeviceCallback subscriber),
  ActivityProviderSubscription renewSubscription(1: string subscriptionId),
  void cancelSubscription(1: string subscriptionId),
  i32 changeActivityAccessLevel(1: core.Device requester, 2: BasicActivityKey key, 3: i32 newAccessLevel)
}

// Every method is one-way; field 1 is always the device that reports.
service ActivityProviderCallback {
  oneway void activitiesFound(1: core.Device origin, 2: list<TPActivity> activities),
  oneway void propertyChanged(1: core.Device origin, 2: BasicActivityKey activityKey, 3: event.Property property),
  oneway void propertiesChanged(1: core.Device origin, 2: BasicActivityKey activityKey, 3: list<event.Property> properties),
  oneway void extendedPropertyChanged(1: core.Device origin, 2: BasicActivityKey activityKey, 3: event.Property property, 4: core.DeviceCallback dataSource),
  oneway void extendedPropertiesChanged(1: core.Device origin, 2: BasicActivityKey activityKey, 3: list<event.Property> properties, 4: core.DeviceCallback dataSource),
  oneway void activityAdded(1: core.Device origin, 2: TPActivity activity),
  oneway void activityRemoved(1: core.Device origin, 2: BasicActivityKey activityKey),
  oneway void activityDevicesModified(1: core.Device origin, 2: BasicActivityKey activityKey, 3: list<core.Device> devices),
  oneway void activityAccessLevelChanged(1: core.Device origin, 2: BasicActivityKey activityKey, 3: i32 newAccessLevel, 4: core.Device changeRequester)
}
