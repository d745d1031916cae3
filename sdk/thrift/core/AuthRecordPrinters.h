#pragma once

// Log forms of the authentication records. Secrets print as "[censored]";
// these records have no generated printers at all.

#include "interfaces/authrecords/authrecords_types.h"

#include <string>

namespace tidelink::service {

std::string toString(const tidelink::service::AuthParameters& parameters);
std::string toString(const tidelink::service::ReturnAuthParameters& parameters);
std::string toString(const tidelink::service::AuthResult& result);

} // namespace tidelink::service
