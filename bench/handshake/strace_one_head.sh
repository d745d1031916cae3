#!/bin/sh
# System calls of one connection head: runs the handshake bench's
# --one-head mode (one client and one server thread, one handshake, no
# call) under strace and prints the per-call counts. The server reads the
# head one byte per call, so its recvfrom count is the head's length; the
# client writes it with one sendto.
#   bench/handshake/strace_one_head.sh build/<dir>/bench/handshake_bench
set -eu
bench=${1:?path to handshake_bench}
out=$(mktemp)
trap 'rm -f "$out"' EXIT
strace -f -c -o "$out" -e trace=%network,read,write,poll "$bench" --one-head
cat "$out"
