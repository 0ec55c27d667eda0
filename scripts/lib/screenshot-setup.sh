# Sourced by the screenshot scripts: their common set-up. Each script gets a
# temporary folder ($work), a virtual display of the size it asks for, its
# network namespaces, and one cleanup that ends every process it started and
# removes every namespace, also when a step fails.
#   screenshot_begin TOOL...         checks the tools (installs when missing)
#   screenshot_build TARGET...       builds the targets into build/
#   screenshot_display WIDTHxHEIGHT  starts Xvfb and exports DISPLAY
#   screenshot_namespace NAME        makes a namespace with its loopback up
#   screenshot_link NS_A ADDR_A NS_B ADDR_B   joins two namespaces by a veth
#                                    pair v0 (in A) and v1 (in B); with NS_B
#                                    empty, v1 stays in A with no address,
#                                    so ADDR_A's link has nobody at its end
#   screenshot_track PID             ends PID at cleanup
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
work=$(mktemp -d)
screenshot_pids=()
screenshot_namespaces=()

screenshot_cleanup() {
  # Each step may fail (its process gone already) without skipping the rest.
  local i
  for ((i = ${#screenshot_pids[@]} - 1; i >= 0; i--)); do
    kill "${screenshot_pids[i]}" 2>/dev/null || true
  done
  for ns in "${screenshot_namespaces[@]}"; do
    ip netns del "$ns" 2>/dev/null || true
  done
  rm -rf "$work"
}
trap screenshot_cleanup EXIT

screenshot_track() { screenshot_pids+=("$1"); }

screenshot_begin() {
  local tool
  for tool in "$@"; do
    command -v "$tool" >/dev/null || { bash "$root/scripts/install.sh"; break; }
  done
}

screenshot_build() {
  cmake -S "$root" -B "$root/build" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
  cmake --build "$root/build" -j "$(nproc)" --target "$@" >/dev/null
}

screenshot_display() {
  local display=
  exec 3<>"$work/display"
  # -noreset: a client that connects while the server resets after its last
  # client left is turned away.
  Xvfb -displayfd 3 -screen 0 "$1x24" -nolisten tcp -noreset >/dev/null 2>&1 &
  screenshot_track $!
  for _ in $(seq 100); do
    display=$(head -n1 "$work/display")
    [ -n "$display" ] && break
    sleep 0.1
  done
  exec 3>&-
  export DISPLAY=:$display
}

screenshot_namespace() {
  ip netns add "$1"
  screenshot_namespaces+=("$1")
  ip -n "$1" link set lo up
}

screenshot_link() {
  local a=$1 addr_a=$2 b=${3:-} addr_b=${4:-}
  if [ -n "$b" ]; then
    ip -n "$a" link add v0 type veth peer name v1 netns "$b"
    ip -n "$b" addr add "$addr_b" dev v1
    ip -n "$b" link set v1 up
  else
    ip -n "$a" link add v0 type veth peer name v1
    ip -n "$a" link set v1 up
  fi
  ip -n "$a" addr add "$addr_a" dev v0
  ip -n "$a" link set v0 up
}
