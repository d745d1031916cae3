#pragma once

// Small connection utilities around the handshake: header maps from records
// and back, the connection log line, public keys of a TLS connection, free
// port probes, the stack-start signal setting.

#include "core_types.h"
#include "sdk/cpp/core/HandshakeHead.h"

#include <thrift/transport/TTransport.h>

#include <openssl/types.h>

#include <cstdint>
#include <memory>
#include <string>
#include <utility>

namespace tidelink::service {

class TTidelinkTransport;

// "x-zove-svc-uuid" = sid, "x-zove-svc-name" = friendlyName,
// "x-zove-svc-version" = version.
HeaderMap headersForService(const Description& service);
// "x-zove-dev-uuid" = uuid, "x-zove-dev-name" = friendlyName,
// "x-zove-dev-type" = deviceType.
HeaderMap headersForDevice(const Device& device);

// The requested service as the received head names it: sid (required:
// std::out_of_range without it), friendlyName, version (0 when absent;
// "Failed to parse as integer: <text>" when not a number).
Description descriptionFromHeaders(const TTidelinkTransport& transport);

// "sid:<sid>,aa:y"
std::string makeVerifiedData(const std::string& sid);

// (local public key, peer public key) of the TLS connection under a
// handshake transport and a buffered transport; two null keys, and the
// error line, when there is no TLS socket underneath.
std::pair<std::shared_ptr<EVP_PKEY>, std::shared_ptr<EVP_PKEY>> transport_keys(
    const std::shared_ptr<apache::thrift::transport::TTransport>& transport);

// Event codes of logConnectionId.
enum ConnectionEvent : int32_t { CONNECTION_INCOMING = 0, CONNECTION_OUTGOING = 1, CONNECTION_TRANSFERRING = 2,
                                 CONNECTION_FAILED = 3 };

// One information line with the caller's module tag:
// "<event> <channel>:<secured|unsecured> connection:<id> from device:<from>
// for service:<sid> to device:<to> <extra>".
void logConnectionId(const char* tag, const TTidelinkTransport* transport, int32_t event, const Description& service,
                     const std::string& fromDevice, const std::string& toDevice, const std::string& extra);
// The text of that line after the prefix.
std::string connectionLogText(const TTidelinkTransport* transport, int32_t event, const Description& service,
                              const std::string& fromDevice, const std::string& toDevice, const std::string& extra);

// A TCP stream socket of the family with SO_REUSEPORT set; negative on
// failure.
int createSocket(int family);

// The address listeners bind: "::" takes both families on one socket;
// without IPv6 in the kernel, "0.0.0.0" is all there is.
std::string listenerWildcardAddress();

// A port that was free on the wildcard address a moment ago; 0 when none.
// IPv6 first, then IPv4.
int getAvailablePort();
int getAvailablePortIPv6();
int getAvailablePortIPv4();
// Whether the port can be bound on the wildcard address of either family,
// IPv6 first.
bool isPortAvailable(int port);
bool isPortAvailableIPv6(int port);
bool isPortAvailableIPv4(int port);

// A write to a peer that has gone must fail with EPIPE instead of ending
// the process. Called once when the stack starts; later calls do nothing.
void ignoreBrokenPipeSignal();

} // namespace tidelink::service
