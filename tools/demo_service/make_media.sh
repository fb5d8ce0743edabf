#!/usr/bin/env bash
# Makes the demo service's audio: 30 s, 44.1 kHz, stereo, 16-bit, as MP3 and FLAC.
# Usage: make_media.sh OUTPUT_DIR
set -euo pipefail
out="${1:?output folder}"
mkdir -p "$out"
make_tone() { # name, two frequencies of a gentle chord
  local name=$1 f1=$2 f2=$3
  sox -q -n -r 44100 -c 2 -b 16 "$out/$name.flac" synth 30 sine "$f1" sine "$f2" \
      remix 1,2 1,2 tremolo 2 40 fade 0.2 30 0.5 gain -6
  sox -q "$out/$name.flac" -C 128 "$out/$name.mp3"
}
make_tone tone_a 440 554.37
make_tone tone_c 523.25 659.25
make_tone tone_e 659.25 830.61
