/*
 * Builds log text for activity records. A key prints as its service and activity ids, and an
 * activity adds its type and access level in decimal.
 */
#include "sdk/thrift/core/ActivityRecordPrinters.h"

#include "sdk/cpp/base/stringex.h"

namespace tidelink::service::activity {

using tidelink::base::toDecimal;

std::string toString(const BasicActivityKey& key) {
    return "BasicActivityKey<" + key.serviceId + ":" + key.activityId + ">";
}

std::string toString(const TPActivity& activity) {
    std::string out = toString(activity.key) + " type=";
    out += toDecimal(activity.type);
    out += " ac=";
    out += toDecimal(activity.accessLevel);
    return out;
}

} // namespace tidelink::service::activity
