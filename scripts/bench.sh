#!/usr/bin/env bash
# Measures Halvex's echo rate beside iputils' "ping -f" and its CPU use at
# one echo a second, all against 127.0.0.1 only. Needs root: ping -f floods
# only for root, and without an open net.ipv4.ping_group_range Halvex sends
# through raw sockets. The targets are printed, never enforced: a slower run
# still exits 0.
#
#   bash scripts/bench.sh
#
# Knobs (environment): PING_COUNT (echoes of ping -f, default 200000),
# LOOP_SECONDS and SENDECHO_SECONDS (default 5 each), CPU_SECONDS (default 10).
set -euo pipefail
export LC_ALL=C  # decimal points, whatever the user's locale
cd "$(dirname "$0")/.."

ping_count=${PING_COUNT:-200000}
loop_seconds=${LOOP_SECONDS:-5}
sendecho_seconds=${SENDECHO_SECONDS:-5}
cpu_seconds=${CPU_SECONDS:-10}
target=127.0.0.1

if [ "$(id -u)" -ne 0 ]; then
  echo "bench.sh needs root (ping -f and raw ICMP sockets)." >&2
  exit 1
fi

bash scripts/install.sh
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j "$(nproc)" --target halvex_bench_loop halvex_bench_sendecho halvex_bench_cpu

# The value of one "name=value" line of a benchmark's output.
figure() { sed -n "s/^$1=//p" <<<"$2"; }

now_ns() { date +%s%N; }

echo
echo "== ping -f -c $ping_count -s 8000 $target"
start=$(now_ns)
ping_output=$(ping -q -f -c "$ping_count" -s 8000 "$target")
end=$(now_ns)
echo "$ping_output" | tail -n 3
received=$(sed -n 's/.* \([0-9]\+\) received.*/\1/p' <<<"$ping_output")
ping_rate=$(awk -v n="$received" -v s="$start" -v e="$end" 'BEGIN { printf "%.0f", n / ((e - s) / 1e9) }')
echo "echoes_per_second=$ping_rate  (received over wall time)"

echo
echo "== build/bench/halvex_bench_loop $loop_seconds"
loop_output=$(build/bench/halvex_bench_loop "$loop_seconds" 2>/dev/null)
echo "$loop_output"
loop_rate=$(figure echoes_per_second "$loop_output")

echo
echo "== build/bench/halvex_bench_sendecho $sendecho_seconds"
sendecho_output=$(build/bench/halvex_bench_sendecho "$sendecho_seconds" 2>/dev/null)
echo "$sendecho_output"
sendecho_rate=$(figure echoes_per_second "$sendecho_output")

echo
echo "== build/bench/halvex_bench_cpu $cpu_seconds"
cpu_output=$(build/bench/halvex_bench_cpu "$cpu_seconds" 2>/dev/null)
echo "$cpu_output"
cpu_percent=$(figure cpu_percent "$cpu_output")

ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", (b > 0 ? a / b : 0) }'; }
verdict() { awk -v ok="$1" 'BEGIN { print (ok ? "met" : "NOT met") }'; }

echo
echo "== Summary ($target, 8000-byte payloads, $(nproc) cores)"
printf '%-34s %12s %14s\n' "" "echoes/s" "x ping -f"
printf '%-34s %12s %14s\n' "ping -f (iputils)" "$ping_rate" "1.00"
printf '%-34s %12s %14s\n' "Halvex ping loop (window)" "$loop_rate" "$(ratio "$loop_rate" "$ping_rate")"
printf '%-34s %12s %14s\n' "IcmpEchoEngine::SendEcho alone" "$sendecho_rate" "$(ratio "$sendecho_rate" "$ping_rate")"
echo "CPU at one echo a second: ${cpu_percent}% of one core"
echo
echo "Targets (reported, not enforced):"
echo "  ping loop at least as fast as ping -f: $(verdict "$(awk -v a="$loop_rate" -v b="$ping_rate" 'BEGIN { print (a >= b) }')")"
echo "  CPU under 2% at one echo a second:     $(verdict "$(awk -v c="$cpu_percent" 'BEGIN { print (c < 2) }')")"
