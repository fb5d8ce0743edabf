#!/bin/sh
# First feedback sound with and without the start-up preload, against a private
# PulseAudio server with one null sink (started and stopped here).
#   bench/app/run_feedback_sound_bench.sh <bin dir> [runs]
set -eu
bin=$1
runs=${2:-5}
dir=$(mktemp -d)
trap 'kill "$pa" 2>/dev/null; wait "$pa" 2>/dev/null; rm -rf "$dir"' EXIT
mkdir -m 700 "$dir/run"
cat > "$dir/server.pa" <<EOP
load-module module-native-protocol-unix socket=$dir/run/pulse.sock auth-anonymous=1
load-module module-null-sink sink_name=bench
EOP
XDG_RUNTIME_DIR=$dir/run pulseaudio --daemonize=no --exit-idle-time=-1 -n -F "$dir/server.pa" \
    --use-pid-file=no >"$dir/server.log" 2>&1 &
pa=$!
export PULSE_SERVER=unix:$dir/run/pulse.sock XDG_RUNTIME_DIR=$dir/run QT_QPA_PLATFORM=offscreen
for _ in $(seq 50); do pactl info >/dev/null 2>&1 && break; sleep 0.1; done
for _ in $(seq "$runs"); do
    "$bin/bench_feedback_sound" cold
    "$bin/bench_feedback_sound" preloaded
done
