#pragma once

// The DNS-SD helper's decisions, free of Avahi: what an instance name says,
// when a sighting needs a resolution, when a removal is reported, which
// addresses and port a resolution hands on and when it is reported, when a
// cached record is stale, and the bytes of the record a reconfirmation would
// name.

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace tideplay {

using TxtMap = std::map<std::string, std::string>;

// One resolved announcement as the helper caches it, keyed by device uuid.
struct MdnsRecord {
    std::string serviceId;
    std::string deviceUuid;
    std::string serviceHash;
    int32_t sequenceNumber = 0;
    std::string mdnsServiceName;
    std::string ipv4Address;
    std::string ipv6Address;
    int32_t port = 0;
    TxtMap txtRecordMap;

    // Throws std::invalid_argument for a name with fewer than four parts or
    // whose fourth part is not a number in the i32 range.
    explicit MdnsRecord(const std::string& name);
    MdnsRecord(const std::string& name, const std::string& ipv4, const std::string& ipv6, int32_t port,
               const TxtMap& txt);

    // Log form only: addresses through hashForLog, the friendly name left out.
    std::string toString() const;
};

using MdnsRecordCache = std::map<std::string, std::shared_ptr<const MdnsRecord>>;

// A sighting of `lookup` (built from the name alone): resolve it, or answer
// from the cache.
bool needsResolution(const MdnsRecordCache& cache, const MdnsRecord& lookup);

// What a vanished instance leads to.
enum class RemovalAction { SkipResolving, Report, SkipNewerName };
// Takes the name out of the resolving set when it is there.
RemovalAction decideRemoval(const MdnsRecordCache& cache, std::set<std::string>& resolving, const MdnsRecord& lookup);

// One address a resolver found (Avahi gives one per resolver).
struct ResolvedAddress {
    bool ipv6 = false;
    std::string text;
};

struct ChosenAddresses {
    std::string ipv4;
    std::string ipv6;
};
// The last IPv4 address and the last IPv6 address that is not link-local
// win; IPv6 texts are compared in lower case.
ChosenAddresses chooseAddresses(const std::vector<ResolvedAddress>& addresses);

// What the addresses resolved so far for an instance lead to. `complete`:
// no lookup of the resolution is still running; `reported`: the record last
// reported under this name, null when none was.
enum class ResolvedAction {
    Wait,            // nothing to report yet: an IPv4 address may still come
    NoUsableAddress, // the resolution ended and yielded no address to report
    Report,          // new, or its IPv4 address or port changed
    Keep,            // as reported: keep the record, tell nobody
};
ResolvedAction judgeResolved(const ChosenAddresses& chosen, int32_t port, bool complete, const MdnsRecord* reported);

// The cached record of the same device when the new one moved its IPv4
// address or port; null otherwise.
std::shared_ptr<const MdnsRecord> findStaleRecord(const MdnsRecordCache& cache, const MdnsRecord& fresh);

// The PTR data naming the stale instance: its name as a DNS name in wire
// form under "_zove-dozez._tcp.local.".
std::vector<uint8_t> reconfirmRecordData(const std::string& instanceName);

// The part of an instance name before its first ":" (the whole name without
// one): the key of a registration.
std::string registrationKey(const std::string& instanceName);

// The sub-type (in Avahi's "_<hint>._sub.<type>" form) that browsing and
// registering use for an account hint; empty for none.
std::string browseSubtype(const std::string& accountHint, const std::string& includeAllLocal);

// TXT entries in and out of the "key=value" strings of DNS-SD (RFC 6763).
// In: a value is cut at its first zero byte; entries without "=" or with an
// empty key are left out; of two equal keys the first stays.
TxtMap txtFromEntries(const std::vector<std::string>& entries);
// Out: entries with an empty key are left out.
std::vector<std::string> txtToEntries(const TxtMap& txt);

// What one browse event says about the instance it names.
enum class SightingKind {
    FirstOfName,  // the instance appears
    NewProtocol,  // first seen over this transport protocol
    ProtocolBack, // seen again over a protocol it had gone from (its address there may have moved)
    Again,        // one more interface of a protocol it is seen over
};

// Whether a sighting of an instance already seen resolves it again: a
// protocol that comes back always does; a new one does unless a resolution,
// which looks over both protocols, is still running.
bool resolvesAgain(SightingKind kind, bool resolutionRunning);

// Avahi reports one browse event per interface and protocol; an instance
// exists from its first sighting to the removal of its last.
class BrowseSightings {
public:
    SightingKind sight(const std::string& name, int32_t interfaceIndex, int32_t protocol);
    // True for the first sighting of the name.
    bool add(const std::string& name, int32_t interfaceIndex, int32_t protocol) {
        return sight(name, interfaceIndex, protocol) == SightingKind::FirstOfName;
    }
    // True when this removed the last sighting of the name.
    bool remove(const std::string& name, int32_t interfaceIndex, int32_t protocol);
    // The protocols the name is seen over now (empty when unseen).
    std::set<int32_t> protocols(const std::string& name) const;
    void clear() { seen_.clear(); }

private:
    struct Seen {
        std::set<std::pair<int32_t, int32_t>> now; // interface, protocol
        std::set<int32_t> protocolsEver;           // since the name appeared
    };
    std::map<std::string, Seen> seen_;
};

} // namespace tideplay
