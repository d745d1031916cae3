#pragma once

namespace tidelink::service {

// Constant-initialised, so usable from any static initialiser and never
// destroyed.
inline constexpr char localEndpointScheme[] = "unx";
inline constexpr char inetEndpointScheme[] = "ipv4";
inline constexpr char cloudInetEndpointScheme[] = "cloud-inet";
inline constexpr char tcommTransportName[] = "tcomm";

} // namespace tidelink::service
