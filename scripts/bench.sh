#!/usr/bin/env bash
# Measures Halvex's echo rate beside iputils' "ping -f", its CPU use at one
# echo a second and its peak memory, on both kinds of ICMP socket: raw
# sockets, and the unprivileged datagram "ping sockets". Each kind runs in a
# network namespace that this script makes (and removes on exit), pinging
# only that namespace's own 127.0.0.1; ping -f runs in the same namespace,
# so each ratio compares figures taken side by side. Needs root: ping -f
# floods only for root, and namespaces need it. The targets are printed,
# never enforced: a slower run still exits 0.
#
#   bash scripts/bench.sh
#
# Knobs (environment): PING_COUNT (echoes of each ping -f, default 100000;
# ping -f runs before and after Halvex's runs and the mean rate counts),
# LOOP_SECONDS and SENDECHO_SECONDS (default 5 each), CPU_SECONDS (default 10).
set -euo pipefail
export LC_ALL=C  # decimal points, whatever the user's locale
cd "$(dirname "$0")/.."

ping_count=${PING_COUNT:-100000}
loop_seconds=${LOOP_SECONDS:-5}
sendecho_seconds=${SENDECHO_SECONDS:-5}
cpu_seconds=${CPU_SECONDS:-10}
target=127.0.0.1

if [ "$(id -u)" -ne 0 ]; then
  echo "bench.sh needs root (ping -f, raw ICMP sockets and network namespaces)." >&2
  exit 1
fi

bash scripts/install.sh
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j "$(nproc)" --target halvex_bench_loop halvex_bench_sendecho halvex_bench_cpu

# One namespace per socket kind: in "raw" ping sockets stay closed
# (ping_group_range "1 0" allows no group), in "ping" every group may open
# them, so the engine picks them first.
namespaces=()
remove_namespaces() {
  for ns in "${namespaces[@]}"; do ip netns delete "$ns" 2>/dev/null || true; done
}
trap remove_namespaces EXIT
make_namespace() {  # name, ping_group_range
  ip netns add "$1"
  namespaces+=("$1")
  ip netns exec "$1" ip link set lo up
  ip netns exec "$1" sysctl -q -w net.ipv4.ping_group_range="$2"
}

# The value of one "name=value" line of a benchmark's output.
figure() { sed -n "s/^$1=//p" <<<"$2"; }
now_ns() { date +%s%N; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", (b > 0 ? a / b : 0) }'; }
verdict() { awk -v ok="$1" 'BEGIN { print (ok ? "met" : "NOT met") }'; }

# Echoes per second of one ping -f run inside namespace $1 (received over wall time).
ping_flood() {
  local start end output received
  echo "== ping -f -c $ping_count -s 8000 $target  (in $1)" >&2
  start=$(now_ns)
  output=$(ip netns exec "$1" ping -v -q -f -c "$ping_count" -s 8000 "$target" 2>&1)
  end=$(now_ns)
  grep -m1 -o 'socktype: [A-Z_]*' <<<"$output" | sed 's/^/ping socket: /' >&2 || true
  tail -n 2 <<<"$output" >&2
  received=$(sed -n 's/.* \([0-9]\+\) received.*/\1/p' <<<"$output")
  awk -v n="$received" -v s="$start" -v e="$end" 'BEGIN { printf "%.0f", n / ((e - s) / 1e9) }'
}

summary=()
run_kind() {  # label, namespace
  local label=$1 ns=$2 ping_before ping_after ping_rate loop_output sendecho_output cpu_output
  echo
  echo "######## $label"
  ping_before=$(ping_flood "$ns")
  echo "echoes_per_second=$ping_before"

  echo
  echo "== build/bench/halvex_bench_loop $loop_seconds  (in $ns)"
  loop_output=$(ip netns exec "$ns" build/bench/halvex_bench_loop "$loop_seconds" 2>/dev/null)
  echo "$loop_output"

  echo
  echo "== build/bench/halvex_bench_sendecho $sendecho_seconds  (in $ns)"
  sendecho_output=$(ip netns exec "$ns" build/bench/halvex_bench_sendecho "$sendecho_seconds" 2>/dev/null)
  echo "$sendecho_output"

  echo
  ping_after=$(ping_flood "$ns")
  echo "echoes_per_second=$ping_after"
  ping_rate=$(awk -v a="$ping_before" -v b="$ping_after" 'BEGIN { printf "%.0f", (a + b) / 2 }')

  echo
  echo "== build/bench/halvex_bench_cpu $cpu_seconds  (in $ns)"
  cpu_output=$(ip netns exec "$ns" build/bench/halvex_bench_cpu "$cpu_seconds" 2>/dev/null)
  echo "$cpu_output"

  local loop_rate sendecho_rate cpu_percent growth
  loop_rate=$(figure echoes_per_second "$loop_output")
  sendecho_rate=$(figure echoes_per_second "$sendecho_output")
  cpu_percent=$(figure cpu_percent "$cpu_output")
  growth=$(figure loop_peak_rss_growth_kb "$loop_output")
  summary+=(
    "== $label: Halvex socket $(figure socket "$loop_output") ($target in its own namespace, 8000-byte payloads, $(nproc) cores)"
    "$(printf '%-34s %12s %14s' "" "echoes/s" "x ping -f")"
    "$(printf '%-34s %12s %14s' "ping -f (iputils, mean of 2)" "$ping_rate" "1.00")"
    "$(printf '%-34s %12s %14s' "Halvex ping loop (window)" "$loop_rate" "$(ratio "$loop_rate" "$ping_rate")")"
    "$(printf '%-34s %12s %14s' "IcmpEchoEngine::SendEcho alone" "$sendecho_rate" "$(ratio "$sendecho_rate" "$ping_rate")")"
    "CPU at one echo a second: ${cpu_percent}% of one core"
    "Peak memory: idle window $(figure idle_window_peak_rss_kb "$loop_output") KiB, loop run $(figure loop_peak_rss_kb "$loop_output") KiB (+${growth} KiB)"
    "Targets (reported, not enforced):"
    "  ping loop at least 1.0x ping -f:   $(verdict "$(awk -v a="$loop_rate" -v b="$ping_rate" 'BEGIN { print (a >= b) }')")"
    "  SendEcho at least 1.3x ping -f:    $(verdict "$(awk -v a="$sendecho_rate" -v b="$ping_rate" 'BEGIN { print (a >= 1.3 * b) }')")"
    "  CPU under 1% at one echo a second: $(verdict "$(awk -v c="$cpu_percent" 'BEGIN { print (c < 1) }')")"
    "  loop peak memory within 10 MB of the idle window's: $(verdict "$(awk -v g="$growth" 'BEGIN { print (g <= 10240) }')")"
    ""
  )
}

suffix=$$
make_namespace "halvex-bench-raw-$suffix" "1 0"
make_namespace "halvex-bench-ping-$suffix" "0 2147483647"
run_kind "Raw sockets" "halvex-bench-raw-$suffix"
run_kind "Ping sockets" "halvex-bench-ping-$suffix"

echo
echo "######## Summary"
printf '%s\n' "${summary[@]}"
