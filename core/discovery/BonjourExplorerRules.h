#pragma once

// The Bonjour explorer's decisions, free of threads and sockets: the TXT
// record this device publishes, the Device another device's announcement
// describes, and which announcements are taken at all.

#include "core/discovery/MdnsPublishInfo.h"
#include "interfaces/core/core_types.h"

#include <cstdint>
#include <map>
#include <string>

namespace tidelink::service {

using TxtRecord = std::map<std::string, std::string>;

// The TXT keys this device publishes (the account, family and cds texts
// also when unset); numbers in decimal, the two versions as signed values.
TxtRecord makeTxtRecord(const MdnsPublishInfo& info, int32_t securePort);

// "zove.dmgr", the uuid, the hash and the counter; the bare service id when
// there is no hash.
std::string makeInstanceName(const MdnsPublishInfo& info, int32_t counter);

// The Device of a resolved announcement. Throws std::runtime_error
// ("Failed to parse as integer: ...") for a "t" or "sp" that is no number.
Device deviceFromTxtRecord(const TxtRecord& txt, const std::string& ipv4, const std::string& ipv6, int32_t port);

// What to do with a resolved announcement.
enum class AnnouncementVerdict {
    Fetch,          // another device's: fetch its services
    OwnDevice,      // this device's own, from its own address
    Loopback,       // IPv4 "127.0.0.1"
    OtherService,   // first part is not "zove.dmgr"
    UuidMismatch,   // TXT "u" is not the uuid of the name, or empty
    ForeignOwnUuid, // claims this device's uuid from another address
    BadPort,        // SRV port outside 1-65535
};

struct AnnouncementFacts {
    std::string ipv4;
    std::string ipv6;
    uint32_t port = 0;
    std::string serviceId;   // from the instance name
    std::string nameUuid;    // from the instance name
    TxtRecord txt;
    std::string localUuid;   // this device
    std::string localIpv4;   // this device's addresses
    std::string localIpv6;
};
AnnouncementVerdict judgeAnnouncement(const AnnouncementFacts& facts);
const char* verdictName(AnnouncementVerdict verdict);

} // namespace tidelink::service
