// The device manager "zove.dmgr" that every device offers, and the one
// record only it uses. Method names, field ids, types and field names are
// wire format ("returnUserInfo" and "returnUserinfo" both as peers spell
// them).

include "core.thrift"

namespace cpp tidelink.service
namespace py tidelink.devicemanager

struct UserInfo {
  1: string userId,
  2: optional string firstName,
  3: optional string lastName
}

service DeviceManager {
  core.Device getFullDeviceInfo(),
  void registerUserListener(1: core.DeviceCallback listener, 2: bool returnUserInfo),
  void deregisterUserListener(1: core.DeviceCallback listener),
  UserInfo getCurrentUserInfo(1: bool returnUserinfo),
  core.Description getLocalService(1: string sid),
  core.DeviceServices getDeviceServices(),
  core.DeviceServices exchangeDeviceServices(1: core.DeviceServices deviceServices, 2: string explorerId),
  core.DeviceServices getDeviceServicesBySid(1: string sid),
  void remoteServicesFound(1: core.Device remoteDevice, 2: list<core.Description> serviceDescriptions,
                           3: string explorerId),
  void remoteServicesLost(1: core.Device remoteDevice, 2: list<core.Description> serviceDescriptions,
                          3: string explorerId),
  core.DeviceCallback getDataExporterFor(1: string dataProvider)
}
