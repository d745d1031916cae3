/*
 * Each call opens a new registrar client with default options and makes one call on it; the
 * description the registrar fills in on registration is discarded.
 */
#include "dac/service/RegistrarRegistration.h"

#include "sdk/cpp/core/ClientFactory.h"
#include "sdk/thrift/core/ServiceDescriptions.h"

namespace tidelink::service::event {

void registerServiceWithRegistrar(const Description& description) {
    auto registrar = ClientFactory::getRegistrarClient(RegistrarDescription(), ClientFactory::OptionMap());
    Description registered;
    registrar->registerService(registered, description, {});
}

void deregisterServiceFromRegistrar(const Description& description) {
    auto registrar = ClientFactory::getRegistrarClient(RegistrarDescription(), ClientFactory::OptionMap());
    registrar->deregisterService(description);
}

} // namespace tidelink::service::event
