#!/usr/bin/env bash
# Runs bench_app_launch on an Xvfb display of its own.
# usage: run_launch_bench.sh BIN_DIR [RUNS]
set -euo pipefail
bin="$1"; runs="${2:-10}"
display=""
for n in $(seq 90 300); do
  [[ -e /tmp/.X$n-lock || -e /tmp/.X11-unix/X$n ]] && continue
  display=":$n"; break
done
[[ -n "$display" ]] || { echo "no free X display" >&2; exit 1; }
Xvfb "$display" -screen 0 1024x768x24 -nolisten tcp >/dev/null 2>&1 &
xvfb=$!
trap 'kill $xvfb 2>/dev/null; wait $xvfb 2>/dev/null || true' EXIT
for _ in $(seq 1 100); do [[ -e /tmp/.X11-unix/X${display#:} ]] && break; sleep 0.05; done
DISPLAY="$display" dbus-run-session -- "$bin/bench_app_launch" "$bin/brambell" "$bin/bench_minimal_window" "$runs"
