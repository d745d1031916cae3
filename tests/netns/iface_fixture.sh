#!/usr/bin/env bash
# Network namespaces with made-up interfaces for the interface and
# reachability tests. CTest runs "setup" before and "cleanup" after them;
# every namespace made is written to the state file first, and cleanup
# removes exactly those.
#
#   iface_fixture.sh setup   STATE
#   iface_fixture.sh cleanup STATE
#   iface_fixture.sh run     STATE TOPOLOGY -- COMMAND [ARG...]
#
# "run" starts the command inside the topology's namespace with
# ORBELLE_NETNS and ORBELLE_NETNS_TOPOLOGY set. When the namespaces could not
# be made for want of root, it starts the command outside with
# ORBELLE_NETNS_SKIP holding the reason, and the test skips with it; under
# CI (the CI environment variable set) it fails with the reason instead.
#
# Topologies (besides "lo", which is up in each):
#   exclusion  pdp_ip0 and awdl0 up and running with IPv4; upnr0 up but
#              without carrier, with IPv4
#   linklocal  ll0 (02:00:00:00:00:01, 10.77.0.2/24, link-local IPv6 only)
#              and hw0 (0a:11:22:33:44:55), both running
#   bridge     lan0 (10.66.0.2/24, 2001:db8:66::2/64, default route), then
#              the bridge docker0 (172.17.0.1/16, fd17::1/64)
#   reach      uplink0 and wwan0 running without IPv4; the tests add and
#              remove addresses and take links down and up
#   bare       nothing but lo
set -euo pipefail

readonly TOPOLOGIES="exclusion linklocal bridge reach bare"

die() {
    echo "iface_fixture: $*" >&2
    exit 1
}

in_ns() {
    local ns=$1
    shift
    ip netns exec "$ns" "$@"
}

# A link that needs nothing behind it: a dummy where the kernel has one,
# otherwise a veth whose other end waits, up, in the peer namespace.
add_plain_link() {
    local ns=$1 name=$2 peer=$3
    if ip -n "$ns" link add "$name" type dummy 2>/dev/null; then
        return
    fi
    add_veth_link "$ns" "$name" "$peer" up
}

# A veth in the namespace; its other end goes to the peer namespace, up or
# down (a down peer leaves our end without carrier: up but not running).
add_veth_link() {
    local ns=$1 name=$2 peer=$3 peer_state=$4
    ip -n "$ns" link add "$name" type veth peer name "$peer"
    ip -n "$ns" link set "$peer" netns "$PEER_NS"
    ip -n "$PEER_NS" link set "$peer" "$peer_state"
}

# Kind "ns" for a test namespace, "peer" for the one holding the far ends.
# Carrier comes through the kernel's link watcher a moment after "up": wait
# for the links the tests expect running, so no test races the setup.
wait_running() {
    local ns=$1 name tries
    shift
    for name in "$@"; do
        for ((tries = 0; tries < 100; tries++)); do
            if ip -n "$ns" -o link show dev "$name" | grep -Eq 'state (UP|UNKNOWN)'; then
                continue 2
            fi
            sleep 0.05
        done
        die "$name in $ns did not come up"
    done
}

make_ns() {
    local kind=$1 ns=$2
    # Recorded before it exists, so a failure half-way still cleans it up.
    echo "$kind $ns" >>"$STATE"
    ip netns add "$ns"
    ip -n "$ns" link set lo up
}

setup_exclusion() {
    local ns=$1
    add_plain_link "$ns" pdp_ip0 "${ID}e1"
    add_plain_link "$ns" awdl0 "${ID}e2"
    add_veth_link "$ns" upnr0 "${ID}e3" down
    ip -n "$ns" addr add 10.11.0.2/24 dev pdp_ip0
    ip -n "$ns" addr add 10.12.0.2/24 dev awdl0
    ip -n "$ns" addr add 10.13.0.2/24 dev upnr0
    ip -n "$ns" link set pdp_ip0 up
    ip -n "$ns" link set awdl0 up
    ip -n "$ns" link set upnr0 up
    wait_running "$ns" pdp_ip0 awdl0
}

setup_linklocal() {
    local ns=$1
    add_veth_link "$ns" ll0 "${ID}l1" up
    add_veth_link "$ns" hw0 "${ID}l2" up
    ip -n "$ns" link set ll0 address 02:00:00:00:00:01
    ip -n "$ns" link set hw0 address 0a:11:22:33:44:55
    ip -n "$ns" addr add 10.77.0.2/24 dev ll0
    ip -n "$ns" link set ll0 up
    ip -n "$ns" link set hw0 up
    wait_running "$ns" ll0 hw0
}

setup_bridge() {
    local ns=$1
    add_veth_link "$ns" lan0 "${ID}b1" up
    ip -n "$ns" addr add 10.66.0.2/24 dev lan0
    ip -n "$ns" addr add 2001:db8:66::2/64 dev lan0 nodad
    ip -n "$ns" link set lan0 up
    ip -n "$ns" route add default via 10.66.0.1 dev lan0
    ip -n "$ns" link add docker0 type bridge
    ip -n "$ns" addr add 172.17.0.1/16 dev docker0
    ip -n "$ns" addr add fd17::1/64 dev docker0 nodad
    ip -n "$ns" link set docker0 up
    wait_running "$ns" lan0
}

setup_reach() {
    local ns=$1
    add_veth_link "$ns" uplink0 "${ID}r1" up
    add_veth_link "$ns" wwan0 "${ID}r2" up
    ip -n "$ns" link set uplink0 up
    ip -n "$ns" link set wwan0 up
    wait_running "$ns" uplink0 wwan0
}

setup_bare() {
    :
}

cleanup() {
    [[ -f $STATE ]] || return 0
    local kind name pid
    # The peer namespace last: it holds the other ends of the veth links.
    while read -r kind name; do
        if [[ -e /run/netns/$name ]]; then
            # Anything a killed test left running inside.
            for pid in $(ip netns pids "$name" 2>/dev/null); do
                kill -KILL "$pid" 2>/dev/null || true
            done
            ip netns del "$name" || echo "iface_fixture: could not remove $name" >&2
        fi
    done < <(grep '^ns ' "$STATE" || true; grep '^peer ' "$STATE" || true)
    rm -f "$STATE"
}

setup() {
    cleanup
    mkdir -p "$(dirname "$STATE")"
    : >"$STATE"
    if [[ $(id -u) -ne 0 ]]; then
        echo "skip needs root to make network namespaces (running as uid $(id -u))" >"$STATE"
        echo "iface_fixture: not root; the namespace tests will skip" >&2
        return 0
    fi
    command -v ip >/dev/null || die "ip (iproute2) is missing"
    # Short: interface names of the peers are built from it (15 bytes at most).
    ID="o$(printf '%04x' $(($$ % 65536)))$(printf '%02x' $((RANDOM % 256)))"
    PEER_NS="orb-$ID-peer"
    make_ns peer "$PEER_NS"
    local topology ns
    for topology in $TOPOLOGIES; do
        ns="orb-$ID-$topology"
        make_ns ns "$ns"
        "setup_$topology" "$ns"
        echo "topology $topology $ns" >>"$STATE"
    done
}

run() {
    local topology=$1
    shift
    [[ ${1:-} == -- ]] && shift
    [[ $# -gt 0 ]] || die "run: no command"
    local skip ns
    skip=$(sed -n 's/^skip //p' "$STATE" 2>/dev/null || true)
    if [[ -n $skip ]]; then
        [[ -z ${CI:-} ]] || die "cannot run here: $skip (CI is set: this is a failure, not a skip)"
        exec env ORBELLE_NETNS_SKIP="$skip" "$@"
    fi
    ns=$(awk -v t="$topology" '$1 == "topology" && $2 == t { print $3 }' "$STATE" 2>/dev/null || true)
    [[ -n $ns ]] || die "no namespace for topology '$topology' (did setup run?)"
    exec ip netns exec "$ns" env ORBELLE_NETNS="$ns" ORBELLE_NETNS_TOPOLOGY="$topology" "$@"
}

[[ $# -ge 2 ]] || die "usage: $0 setup|cleanup STATE | run STATE TOPOLOGY -- COMMAND..."
command=$1
STATE=$2
shift 2
case $command in
setup)
    trap 'status=$?; if [[ $status -ne 0 ]]; then cleanup; fi' EXIT
    setup
    ;;
cleanup) cleanup ;;
run) run "$@" ;;
*) die "unknown command $command" ;;
esac
