// Stand-in: there is no TComm transport; WSocketFactory and WLocalSocketFactory make every connection.

#include "sdk/cpp/core/standin/TCommTransportFactory.h"

#include "sdk/cpp/base/Exception.h"
#include "sdk/cpp/core/EndpointSchemes.h"

using tidelink::base::InternalException;

namespace {

// Each failure names the operation by its full signature, the way peers'
// logs of this stack show it.
constexpr char kClass[] = "tidelink::service::TCommTransportFactory::";
// Each return-type prefix ends in a space, so that joining it with kClass and an operation yields
// a complete signature.
constexpr char kTransport[] = "std::shared_ptr<apache::thrift::transport::TTransport> ";
constexpr char kServerTransport[] = "std::shared_ptr<apache::thrift::transport::TServerTransport> ";

// The message is "virtual " + returnType + kClass + operation, for example "virtual std::string
// tidelink::service::TCommTransportFactory::getConnectionMetadata(const tidelink::service::Route
// &)". Because the function is marked [[noreturn]], each override below can end without a return
// statement.
[[noreturn]] void unsupported(const std::string& returnType, const std::string& operation) {
    throw InternalException("virtual " + returnType + kClass + operation);
}

} // namespace

namespace tidelink::service {

// The member initializer copies the options first, and then the throw aborts construction. The
// copy is destroyed along with the partly built object, and no caller ever receives an instance.
TCommTransportFactory::TCommTransportFactory(const tideplay::ConnectionOptions& options) : options_(options) {
    throw InternalException(
        "tidelink::service::TCommTransportFactory::TCommTransportFactory(const tideplay::ConnectionOptions &)");
}

// Unlike the connection operations, this returns tcommTransportName from EndpointSchemes instead
// of throwing.
std::string TCommTransportFactory::getTransportName() {
    return tcommTransportName;
}

// The parameters are unnamed because every connection operation ignores its arguments and throws
// at once.
std::shared_ptr<WTransportFactoryIf::TTransport> TCommTransportFactory::getTransport(const Description&) {
    unsupported(kTransport, "getTransport(const tidelink::service::Description &)");
}

std::shared_ptr<WTransportFactoryIf::TTransport> TCommTransportFactory::getTransport(const Endpoint&) {
    unsupported(kTransport, "getTransport(const tidelink::service::Endpoint &)");
}

std::shared_ptr<WTransportFactoryIf::TTransport> TCommTransportFactory::getSecureTransport(const Description&) {
    unsupported(kTransport, "getSecureTransport(const tidelink::service::Description &)");
}

std::shared_ptr<WTransportFactoryIf::TTransport> TCommTransportFactory::getSecureTransport(const Endpoint&,
                                                                                           const std::string&, bool,
                                                                                           bool) {
    unsupported(kTransport, "getSecureTransport(const tidelink::service::Endpoint &, const std::string &, bool, bool)");
}

std::shared_ptr<WTransportFactoryIf::TServerTransport> TCommTransportFactory::getServerTransport(const Description&) {
    unsupported(kServerTransport, "getServerTransport(const tidelink::service::Description &)");
}

std::shared_ptr<WTransportFactoryIf::TServerTransport> TCommTransportFactory::getServerTransport(const Endpoint&) {
    unsupported(kServerTransport, "getServerTransport(const tidelink::service::Endpoint &)");
}

std::shared_ptr<WTransportFactoryIf::TServerTransport> TCommTransportFactory::getSecureServerTransport(
    const Description&) {
    unsupported(kServerTransport, "getSecureServerTransport(const tidelink::service::Description &)");
}

std::shared_ptr<WTransportFactoryIf::TServerTransport> TCommTransportFactory::getSecureServerTransport(
    const Endpoint&, bool) {
    unsupported(kServerTransport, "getSecureServerTransport(const tidelink::service::Endpoint &, bool)");
}

// Endpoint has no prefix constant, so its return-type text is written out here, trailing space
// included.
Endpoint TCommTransportFactory::defaultEndpoint(const Description&) {
    unsupported("tidelink::service::Endpoint ", "defaultEndpoint(const tidelink::service::Description &)");
}

std::string TCommTransportFactory::getConnectionMetadata(const Route&) {
    unsupported("std::string ", "getConnectionMetadata(const tidelink::service::Route &)");
}

// The two adjacent literals join into one signature, which keeps the shared-pointer parameter type
// in full.
void TCommTransportFactory::getRouteFromConnectionMetadata(Route&, const std::string&, std::shared_ptr<TTransport>) {
    unsupported("void ",
                "getRouteFromConnectionMetadata(tidelink::service::Route &, const std::string &, "
                "std::shared_ptr<apache::thrift::transport::TTransport>)");
}

} // namespace tidelink::service
