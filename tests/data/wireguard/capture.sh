#!/usr/bin/env bash
# Captures real `wg show` output from two userspace tunnels that have shaken
# hands, each in a network namespace of its own (run as root). Writes the
# fixtures next to this script, or into the folder given.
set -euo pipefail
here=$(cd "${1:-$(dirname "$0")}" && pwd)
a=kvcap-a-$$ b=kvcap-b-$$ ia=kvcapa$$ ib=kvcapb$$
export WG_I_PREFER_BUGGY_USERSPACE_TO_POLISHED_KMOD=1
cleanup() {
  ip netns pids "$a" 2>/dev/null | xargs -r kill 2>/dev/null || true
  ip netns pids "$b" 2>/dev/null | xargs -r kill 2>/dev/null || true
  ip netns del "$a" 2>/dev/null || true
  ip netns del "$b" 2>/dev/null || true
}
trap cleanup EXIT
ip netns add "$a"; ip netns add "$b"
ip link add vcap$$a netns "$a" type veth peer name vcap$$b netns "$b"
ip -n "$a" addr add 192.0.2.1/24 dev vcap$$a; ip -n "$a" link set vcap$$a up; ip -n "$a" link set lo up
ip -n "$b" addr add 192.0.2.2/24 dev vcap$$b; ip -n "$b" link set vcap$$b up; ip -n "$b" link set lo up
ka=$(wg genkey); kb=$(wg genkey); kc=$(wg genkey); psk=$(wg genpsk)
pa=$(echo "$ka" | wg pubkey); pb=$(echo "$kb" | wg pubkey); pc=$(echo "$kc" | wg pubkey)
ip netns exec "$a" wireguard-go "$ia" 2>/dev/null; ip netns exec "$b" wireguard-go "$ib" 2>/dev/null
ip netns exec "$a" wg set "$ia" listen-port 51820 fwmark 0xca6c private-key <(echo "$ka") \
  peer "$pb" preshared-key <(echo "$psk") allowed-ips 10.8.0.2/32,fd00:8::2/128 endpoint 192.0.2.2:51821 persistent-keepalive 25 \
  peer "$pc" allowed-ips 10.8.0.3/32
ip netns exec "$b" wg set "$ib" listen-port 51821 private-key <(echo "$kb") \
  peer "$pa" preshared-key <(echo "$psk") allowed-ips 10.8.0.0/24,fd00:8::/64 endpoint 192.0.2.1:51820
ip -n "$a" addr add 10.8.0.1/24 dev "$ia"; ip -n "$a" link set "$ia" up
ip -n "$b" addr add 10.8.0.2/24 dev "$ib"; ip -n "$b" link set "$ib" up
# one packet through the tunnel makes the handshake
ip netns exec "$a" bash -c "echo hi > /dev/udp/10.8.0.2/9" || true
sleep 2
ip netns exec "$b" bash -c "echo hi > /dev/udp/10.8.0.1/9" || true
sleep 1
ip netns exec "$a" wg show "$ia" | sed "s/$ia/wg0/g" > "$here/wg_show_wg0.txt"
ip netns exec "$b" wg show "$ib" | sed "s/$ib/wg1/g" > "$here/wg_show_wg1.txt"
ip netns exec "$a" wg show "$ia" transfer > "$here/wg_show_wg0_transfer.txt"
{ ip netns exec "$a" wg show all | sed "s/$ia/wg0/g"; } > "$here/wg_show_all_a.txt"
printf '%s %s\n' wg0 wg1 > "$here/wg_show_interfaces.txt"
# The dump and the pretty listing within one second, and that second: the
# handshake ages of the one follow from the other.
for attempt in 1 2 3 4 5; do
  t=$(date +%s)
  ip netns exec "$a" wg show all dump | sed "s/$ia/wg0/g" > "$here/wg_show_all_dump.txt"
  ip netns exec "$a" wg show all | sed "s/$ia/wg0/g" > "$here/wg_show_all_dump_pretty.txt"
  [ "$(date +%s)" = "$t" ] && break
done
echo "$t" > "$here/wg_show_all_dump_time.txt"
echo "captured"
