// The service registry "zove.reg" and the callback service through which it
// tells its listeners about services that appear and disappear. Method
// names, field ids, types and field names are wire format: peers generated
// from other copies of these declarations must keep understanding us.

include "core.thrift"

namespace cpp tidelink.service
namespace py tidelink.registrar

service Registrar {
  core.Description registerService(1: core.Description description,
                                   2: list<string> internalTransportsSupported),
  void deregisterService(1: core.Description description),
  // accessLevel, version and security have the widths of the fields of
  // Description of the same names.
  core.DeviceCallback registerCallback(1: string cbIdPrefix, 2: string internalTransport,
                                       3: i32 accessLevel, 4: i16 version, 5: i32 security),
  void deregisterCallback(1: core.DeviceCallback cb),
  list<core.Description> getLocalRegisteredServices(),
  void search(1: core.Description sd, 2: list<string> explorerIds),
  void searchAll(1: core.Description sd, 2: list<string> explorerIds, 3: bool accountOnly),
  void cancelSearch(1: list<string> explorerIds),
  void addRegistrarListener(1: core.DeviceCallback listener),
  void removeRegistrarListener(1: core.DeviceCallback listener),
  list<core.Device> getKnownDevices(1: core.DescriptionFilter filter),
  void verifyConnectivity(1: list<core.Device> devices),
  list<core.Description> getFilteredServices(1: core.DescriptionFilter filter),
  list<core.DeviceServices> getAllServices(),
  list<core.Description> getServicesByDevice(1: core.Device device),
  core.Device getDevice(1: string uuid),
  list<core.DeviceServices> getDevicesAndAllExplorerRoutes(),
  core.ConnectionInfo getConnectionInfo(1: string uuid),
  core.ConnectionInfo getConnectionInfo2(1: string uuid),
  void clearDiscoveredCache(),
  list<string> getAvailableExplorers(),
  void setDiscoverable(1: bool isDiscoverable, 2: i32 timeout, 3: list<string> explorerIds),
  void registerDataExporter(1: core.Description dataExporter, 2: list<string> supportedServices),
  void deregisterDataExporter(1: core.Description dataExporter),
  void tidelinkConsumerInit(1: string id),
  string getAppId(1: string sid)
}

// Peers spell field 2 "descriprion"; readers match by id only, but writers
// must keep the name.
service RegistrarCb {
  oneway void serviceAdded(1: core.Device device, 2: core.Description descriprion, 3: string explorerId),
  oneway void serviceRemoved(1: core.Device device, 2: core.Description descriprion, 3: string explorerId),
  oneway void searchComplete(1: string explorerId),
  void discoveryComplete(1: string explorerId)
}
