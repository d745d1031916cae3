/*
 * Lists a device's services by asking the registrar through a client made for this call alone;
 * nothing is cached between calls.
 */
#include "sdk/cpp/core/RegistrarServiceDirectory.h"

#include "sdk/cpp/core/ClientFactory.h"
#include "sdk/thrift/core/ServiceDescriptions.h"

namespace tidelink::service {

std::vector<Description> RegistrarServiceDirectory::getServicesByDevice(const Device& device) {
    // The client is built anew from the registrar's description on every call, so each lookup pays
    // for its own connection.
    auto registrar = ClientFactory::getRegistrarClient(RegistrarDescription(), {});
    std::vector<Description> services;
    registrar->getServicesByDevice(services, device);
    return services;
}

} // namespace tidelink::service
