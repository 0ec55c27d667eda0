#!/usr/bin/env bash
# Measures Halvex's echo rate beside iputils' "ping -f", its CPU use and
# wake-ups at one echo a second, how fast the window answers during a long
# wait, and its peak memory, on both kinds of ICMP socket: raw
# sockets, and the unprivileged datagram "ping sockets". Each kind runs in a
# network namespace that this script makes (and removes on exit), pinging
# only that namespace's own 127.0.0.1; ping -f runs in the same namespace,
# so each ratio compares figures taken side by side. Needs root: ping -f
# floods only for root, and namespaces need it. The targets are printed,
# never enforced: a slower run still exits 0.
#
#   bash scripts/bench.sh
#
# Each kind runs in rounds, ping -f between Halvex's runs: ping -f, the
# loop, ping -f, SendEcho, ping -f, and so on. Each Halvex figure is divided
# by the mean of the two ping -f runs just before and after it, so a ratio
# compares runs seconds apart; the summary gives the median ratio of the
# rounds and the lowest and highest, and every round's figures are printed.
#
# Many short rounds rather than a few long ones: the median then stands
# even when the machine changes speed between two neighbouring runs.
#
# Knobs (environment): ROUNDS (default 11), PING_COUNT (echoes of each ping -f,
# default 25000), LOOP_SECONDS and SENDECHO_SECONDS (default 1 each),
# CPU_SECONDS (default 10), WAIT_SECONDS (default 3, at most 4),
# HISTORY_DAYS (days of the simulated echo history, default 365; 0 skips it:
# the year takes minutes).
#
#
# The report's speed is measured last, twice in a row: a month and a year of
# one echo a second reported as text, and a week as PDF, from databases the
# benchmark builds first. `bash scripts/bench.sh report` measures only that
# (no root needed). So does `bash scripts/bench.sh graph` for the graph: a
# week, and All over a year, twice in a row.
set -euo pipefail
export LC_ALL=C  # decimal points, whatever the user's locale
cd "$(dirname "$0")/.."

# The value of one "name=value" line of a benchmark's output.
figure() { sed -n "s/^$1=//p" <<<"$2"; }
verdict() { awk -v ok="$1" 'BEGIN { print (ok ? "met" : "NOT met") }'; }

# Two runs in a row of build/bench/halvex_bench_report; sets report_summary.
report_summary=()
run_report_bench() {
  cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
  cmake --build build -j "$(nproc)" --target halvex_bench_report
  local run output month year pdf
  for run in 1 2; do
    echo
    echo "== report run $run: build/bench/halvex_bench_report"
    output=$(build/bench/halvex_bench_report)
    echo "$output"
    month=$(figure month_text_s "$output")
    year=$(figure year_text_s "$output")
    pdf=$(figure week_pdf_s "$output")
    report_summary+=(
      "== Report, run $run (year database $(figure year_database_bytes "$output") bytes)"
      "  a month as text ${month} s (target at most 0.5 s): $(verdict "$(awk -v t="$month" 'BEGIN { print (t <= 0.5) }')")"
      "  a year as text ${year} s (target at most 3 s): $(verdict "$(awk -v t="$year" 'BEGIN { print (t <= 3) }')")"
      "  a week as PDF ${pdf} s (target at most 2 s): $(verdict "$(awk -v t="$pdf" 'BEGIN { print (t <= 2) }')")"
    )
  done
}
if [ "${1:-}" = report ]; then
  run_report_bench
  echo
  echo "######## Summary"
  printf '%s\n' "${report_summary[@]}"
  exit 0
fi

# Two runs in a row of build/bench/halvex_bench_graph: a week of one echo a
# second at 1,600 pixels, and All over a year (whose database the first run
# writes and the second reuses); sets graph_summary.
graph_summary=()
run_graph_bench() {
  cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
  cmake --build build -j "$(nproc)" --target halvex_bench_graph
  local run output frame_ms frame_max cold_ms open_cpu year_cold year_cold_cpu year_frame
  local year_frame_max year_frame_cpu year_folder
  year_folder=$(mktemp -d)
  for run in 1 2; do
    echo
    echo "== graph run $run: build/bench/halvex_bench_graph $year_folder  (load: $(cut -d' ' -f1-3 /proc/loadavg))"
    output=$(build/bench/halvex_bench_graph "$year_folder" 2>/dev/null)
    echo "$output"
    frame_ms=$(figure frame_ms_median "$output")
    frame_max=$(figure frame_ms_max "$output")
    cold_ms=$(figure cold_span_ms_median "$output")
    open_cpu=$(figure open_window_cpu_percent "$output")
    year_cold=$(figure year_all_cold_ms_median "$output")
    year_cold_cpu=$(figure year_all_cold_cpu_ms_median "$output")
    year_frame=$(figure year_frame_ms_median "$output")
    year_frame_max=$(figure year_frame_ms_max "$output")
    year_frame_cpu=$(figure year_frame_cpu_ms_median "$output")
    graph_summary+=(
      "== Graph, run $run: a week of one echo a second (604,800 s with outages, sleeps and gaps) at 1,600 px"
      "Frame of a new span (reduce + draw): median ${frame_ms} ms, highest ${frame_max} ms"
      "Cold read of a new span from the file, reduced and drawn: median ${cold_ms} ms"
      "Graph window open on the week at one echo a second: ${open_cpu}% of one core"
      "All over a year ($(figure year_all_days "$output") days, $(figure year_rows_held "$output") rows held): cold ${year_cold} ms (CPU ${year_cold_cpu} ms), a frame after median ${year_frame} ms, highest ${year_frame_max} ms (CPU ${year_frame_cpu} ms)"
      "Targets (reported, not enforced):"
      "  a frame in at most 16 ms: $(verdict "$(awk -v f="$frame_ms" 'BEGIN { print (f <= 16) }')")"
      "  a new span from the file in at most 100 ms: $(verdict "$(awk -v f="$cold_ms" 'BEGIN { print (f != "" && f <= 100) }')")"
      "  the open graph at most 0.5% of a core: $(verdict "$(awk -v c="$open_cpu" 'BEGIN { print (c <= 0.5) }')")"
      "  a year's All cold in at most 100 ms: $(verdict "$(awk -v f="$year_cold" 'BEGIN { print (f != "" && f <= 100) }')")"
      "  a year's frame in at most 16 ms: $(verdict "$(awk -v f="$year_frame" 'BEGIN { print (f != "" && f <= 16) }')")"
      ""
    )
  done
  rm -rf "$year_folder"
}
if [ "${1:-}" = graph ]; then
  run_graph_bench
  echo
  echo "######## Summary"
  printf '%s\n' "${graph_summary[@]}"
  exit 0
fi

rounds=${ROUNDS:-11}
ping_count=${PING_COUNT:-25000}
loop_seconds=${LOOP_SECONDS:-1}
sendecho_seconds=${SENDECHO_SECONDS:-1}
cpu_seconds=${CPU_SECONDS:-10}
wait_seconds=${WAIT_SECONDS:-3}
history_days=${HISTORY_DAYS:-365}
target=127.0.0.1
# A host that never answers: a namespace beside each one, joined by a veth
# pair, whose kernel ignores echo requests.
silent_host=10.99.0.2

if [ "$(id -u)" -ne 0 ]; then
  echo "bench.sh needs root (ping -f, raw ICMP sockets and network namespaces)." >&2
  exit 1
fi

bash scripts/install.sh
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j "$(nproc)" --target halvex_bench_loop halvex_bench_sendecho halvex_bench_cpu \
  halvex_bench_wait halvex_bench_history halvex_bench_graph halvex_bench_metrics halvex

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
  ip netns add "$1-silent"
  namespaces+=("$1-silent")
  ip netns exec "$1-silent" sysctl -q -w net.ipv4.icmp_echo_ignore_all=1
  ip netns exec "$1" ip link add halvex-silent type veth peer name halvex-host netns "$1-silent"
  ip netns exec "$1" ip addr add 10.99.0.1/24 dev halvex-silent
  ip netns exec "$1" ip link set halvex-silent up
  ip netns exec "$1-silent" ip addr add "$silent_host/24" dev halvex-host
  ip netns exec "$1-silent" ip link set halvex-host up
}

now_ns() { date +%s%N; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", (b > 0 ? a / b : 0) }'; }
mean() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.0f", (a + b) / 2 }'; }
# The median, lowest and highest of numbers given as arguments: "m lo hi".
spread() {
  printf '%s\n' "$@" | sort -g | awk '{ v[NR] = $1 } END {
    m = (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2
    printf "%.2f %.2f %.2f", m, v[1], v[NR] }'
}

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

# One Halvex run followed by ping -f, inside namespace $1: program $2 runs
# for $3 seconds. Sets run_output to the program's output, and run_rate and
# run_ratio to its echo rate and that rate over the mean of the ping -f runs
# on either side; appends the new ping -f rate to ping_rates.
run_output="" run_rate="" run_ratio=""
run_between_pings() {  # namespace, program, seconds
  echo
  echo "== round $round: build/bench/$2 $3  (in $1)"
  run_output=$(ip netns exec "$1" "build/bench/$2" "$3" 2>/dev/null)
  echo "$run_output"
  ping_rates+=("$(ping_flood "$1")")
  echo "echoes_per_second=${ping_rates[-1]}"
  run_rate=$(figure echoes_per_second "$run_output")
  run_ratio=$(ratio "$run_rate" "$(mean "${ping_rates[-2]}" "${ping_rates[-1]}")")
}

summary=()
ping_rates=()
round=0
run_kind() {  # label, namespace
  local label=$1 ns=$2 loop_rates=() loop_ratios=() sendecho_rates=() sendecho_ratios=()
  local growth growth_kb=0 idle_kb=0 loop_kb=0 socket=""
  ping_rates=()
  echo
  echo "######## $label"
  ping_rates+=("$(ping_flood "$ns")")
  echo "echoes_per_second=${ping_rates[-1]}"
  for ((round = 1; round <= rounds; round++)); do
    run_between_pings "$ns" halvex_bench_loop "$loop_seconds"
    loop_rates+=("$run_rate")
    loop_ratios+=("$run_ratio")
    socket=$(figure socket "$run_output")
    growth=$(figure loop_peak_rss_growth_kb "$run_output")
    if ((growth > growth_kb)); then
      growth_kb=$growth
      idle_kb=$(figure idle_window_peak_rss_kb "$run_output")
      loop_kb=$(figure loop_peak_rss_kb "$run_output")
    fi

    run_between_pings "$ns" halvex_bench_sendecho "$sendecho_seconds"
    sendecho_rates+=("$run_rate")
    sendecho_ratios+=("$run_ratio")
  done

  echo
  echo "== build/bench/halvex_bench_cpu $cpu_seconds  (in $ns)"
  local cpu_output cpu_percent
  cpu_output=$(ip netns exec "$ns" build/bench/halvex_bench_cpu "$cpu_seconds" 2>/dev/null)
  echo "$cpu_output"
  cpu_percent=$(figure cpu_percent "$cpu_output")
  local wakeups switches
  wakeups=$(figure wakeups_per_second "$cpu_output")
  switches=$(figure context_switches_per_second "$cpu_output")

  echo
  echo "== HALVEX_BENCH_SILENT_HOST=$silent_host build/bench/halvex_bench_wait $wait_seconds  (in $ns)"
  local wait_output latency exit_ms footers
  wait_output=$(HALVEX_BENCH_SILENT_HOST=$silent_host ip netns exec "$ns" \
    build/bench/halvex_bench_wait "$wait_seconds" 2>/dev/null)
  echo "$wait_output"
  latency=$(figure event_latency_max_ms "$wait_output")
  exit_ms=$(figure exit_ms "$wait_output")
  footers=$(figure footers "$wait_output")

  local loop_spread sendecho_spread
  read -r -a loop_spread <<<"$(spread "${loop_ratios[@]}")"
  read -r -a sendecho_spread <<<"$(spread "${sendecho_ratios[@]}")"
  summary+=(
    "== $label: Halvex socket $socket ($target in its own namespace, 8000-byte payloads, $(nproc) cores, $rounds rounds)"
    "ping -f echoes/s, in order:          ${ping_rates[*]}"
    "Halvex ping loop (window, echo history recording) echoes/s: ${loop_rates[*]}"
    "  x ping -f around each:             ${loop_ratios[*]}"
    "IcmpEchoEngine::SendEcho echoes/s:   ${sendecho_rates[*]}"
    "  x ping -f around each:             ${sendecho_ratios[*]}"
    "$(printf '%-36s %8s %8s %8s' "" "median" "lowest" "highest")"
    "$(printf '%-36s %8s %8s %8s' "ping loop x ping -f" "${loop_spread[@]}")"
    "$(printf '%-36s %8s %8s %8s' "SendEcho x ping -f" "${sendecho_spread[@]}")"
    "CPU at one echo a second (echo history recording): ${cpu_percent}% of one core"
    "Wake-ups at one echo a second: ${wakeups}/s (voluntary context switches; all switches ${switches}/s)"
    "During a 5 s wait for a silent host: longest event delay ${latency} ms; Exit ended the program in ${exit_ms} ms with ${footers} footer(s)"
    "Peak memory (largest growth of the rounds): idle window $idle_kb KiB, loop run $loop_kb KiB (+${growth_kb} KiB)"
    "Targets (reported, not enforced; ratios by their median):"
    "  ping loop at least 1.0x ping -f:   $(verdict "$(awk -v r="${loop_spread[0]}" 'BEGIN { print (r >= 1.0) }')")"
    "  SendEcho at least 1.3x ping -f:    $(verdict "$(awk -v r="${sendecho_spread[0]}" 'BEGIN { print (r >= 1.3) }')")"
    "  CPU at most 0.2% at one echo a second: $(verdict "$(awk -v c="$cpu_percent" 'BEGIN { print (c <= 0.2) }')")"
    "  at most 5 wake-ups a second at one echo a second: $(verdict "$(awk -v w="$wakeups" 'BEGIN { print (w <= 5) }')")"
    "  events handled within 50 ms during the wait: $(verdict "$(awk -v l="$latency" 'BEGIN { print (l < 50) }')")"
    "  Exit during the wait ends the program within 300 ms, one footer: $(verdict "$(awk -v e="$exit_ms" -v f="$footers" 'BEGIN { print (e >= 0 && e <= 300 && f == 1) }')")"
    "  loop peak memory within 10 MB of the idle window's: $(verdict "$(awk -v g="$growth_kb" 'BEGIN { print (g <= 10240) }')")"
    ""
  )
}

suffix=$$
make_namespace "halvex-bench-raw-$suffix" "1 0"
make_namespace "halvex-bench-ping-$suffix" "0 2147483647"
run_kind "Raw sockets" "halvex-bench-raw-$suffix"
run_kind "Ping sockets" "halvex-bench-ping-$suffix"
run_report_bench

# The echo history: a simulated year of one echo a second (no network,
# no waiting for the clock), its database's size and a week read back.
if ((history_days > 0)); then
  echo
  echo "######## Echo history"
  echo "== build/bench/halvex_bench_history $history_days"
  history_output=$(build/bench/halvex_bench_history "$history_days")
  echo "$history_output"
  summary+=(
    "== Echo history: $history_days simulated days of one echo a second (outages, nightly sleeps, folding)"
    "Database: $(figure database_mib "$history_output") MiB ($(figure database_bytes "$history_output") bytes); recorded in $(figure record_seconds "$history_output") s ($(figure record_cpu_seconds "$history_output") s of CPU)"
    "ReadHistorySpan of the last week ($(figure read_week_samples "$history_output" | head -n1) rows): $(figure read_week_first_ms "$history_output") ms ($(figure read_week_first_cpu_ms "$history_output") ms of CPU), again $(figure read_week_again_ms "$history_output") ms ($(figure read_week_again_cpu_ms "$history_output") ms of CPU)"
    ""
  )
fi

# The graph: a week of one echo a second at 1,600 pixels, and a year's All,
# no network needed; two runs in a row.
run_graph_bench
echo
echo "######## Summary"
printf '%s\n' "${summary[@]}" "${graph_summary[@]}" "${report_summary[@]}"

# The run without a window at one echo a second, beside the window's memory
# (scripts/bench-headless.sh; HEADLESS_SECONDS, default 30, is its span).
echo
echo "######## Headless"
bash scripts/bench-headless.sh build "${HEADLESS_SECONDS:-30}"

# What serving --metrics costs the run's thread: the event delay with and
# without a scrape every 100 ms (METRICS_SECONDS a span, default 10).
echo
echo "######## Metrics"
build/bench/halvex_bench_metrics "${METRICS_SECONDS:-10}"
