#pragma once

#include <thrift/transport/TSocket.h>

namespace tidelink::service {

// A client socket that opens a numeric address (as a device's route names
// it) without the library's general lookup: that one asks the kernel for
// every address of this machine on each open, a round of netlink messages
// before each call. The address is read as numbers only; a host name is
// looked up as before. Connecting, options and time-outs are the library's.
class NumericAddressSocket final : public apache::thrift::transport::TSocket {
public:
    NumericAddressSocket(const std::string& host, int port) : TSocket(host, port) {}

    void open() override;
};

} // namespace tidelink::service
