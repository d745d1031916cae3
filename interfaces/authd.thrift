// The in-process token service "zove.auth.in". Method names, field ids,
// types and field names are wire format.

include "core.thrift"
include "authrecords.thrift"

namespace cpp tidelink.service
namespace py tidelink.authd

service AuthDaemonInternal {
  // There is no field 3: peers never send one, and one that arrives is skipped.
  core.AuthToken getToken(1: core.Description serviceDescription, 2: core.Device authenticator,
                          4: bool useManualApproval),
  core.AuthToken getTokenForInternalRoute(1: core.Description serviceDescription),
  authrecords.AuthResult checkToken(1: core.AuthToken token, 2: string sid, 3: string otherDevice,
                                    4: i32 serviceVersion),
  bool revokeToken(1: string otherDevice),
  map<string, i32> getCurrentAuths(),
  // binary, not string: a protocol that encodes the two differently must
  // treat this field alone as binary.
  binary getCertData(1: string keyData, 2: string subjectName),
  string getKeyDataFor(1: string deviceUuid),
  string getPrivateKeyData(),
  string getDeviceSerialNumberFor(1: string deviceUuid),
  string getDeviceSerialNumberWithoutForceUpdateFor(1: string deviceUuid),
  string getDeviceTypeFor(1: string deviceUuid),
  string getDeviceTypeWithoutForceUpdateFor(1: string deviceUuid),
  bool forceAuthDataUpdate()
}

// "zove.auth.ex": the responder side of the secret exchange, reached by
// other devices over TLS.
service AuthDaemonExternal {
  authrecords.ReturnAuthParameters authDevice(1: authrecords.AuthParameters params, 2: core.Device otherDevice)
}
