#!/usr/bin/env python3
"""Makes the four feedback sounds as RIFF WAVE clips (PCM, 16-bit, stereo).

Each clip has a fixed sample rate and a fixed number of sample bytes; the program
embeds the files written here (assets/sounds/). Deterministic: running it again
gives the same bytes. Usage: assets/make_sounds.py [output folder]
"""

import math
import os
import struct
import sys
import wave

# name: (rate in Hz, bytes of samples)
CLIPS = {
    "TickSound": (22050, 4316),
    "EnterSound": (22050, 5120),
    "ClickSound": (22050, 14820),
    "DownloadDoneSound": (44100, 239616),
}

BYTES_PER_FRAME = 4  # two channels of 16 bits


def envelope(t, length, attack, decay):
    """Soft attack, exponential decay and a short fade at the very end."""
    a = min(1.0, t / attack) if attack > 0 else 1.0
    d = math.exp(-t / decay)
    tail = min(1.0, (length - t) / 0.004) if length > 0 else 1.0
    return a * d * max(0.0, tail)


def tone(t, freq, partials=((1, 1.0), (2, 0.25), (3, 0.08))):
    return sum(w * math.sin(2 * math.pi * freq * k * t) for k, w in partials)


def tick(t, length):
    # A short, bright wooden tick.
    return 0.45 * envelope(t, length, 0.0008, 0.010) * tone(t, 1760)


def enter(t, length):
    # Two quick rising notes (A5 then E6).
    half = length / 2
    if t < half:
        return 0.40 * envelope(t, half, 0.002, 0.018) * tone(t, 880)
    u = t - half
    return 0.40 * envelope(u, length - half, 0.002, 0.018) * tone(u, 1318.5)


def click(t, length):
    # A soft marimba-like knock with a low body.
    return 0.5 * envelope(t, length, 0.001, 0.045) * (tone(t, 660, ((1, 1.0), (4, 0.15))) + 0.5 * tone(t, 330, ((1, 1.0),)))


def download_done(t, length):
    # A major arpeggio C6-E6-G6-C7 ringing out like a small bell.
    notes = (1046.5, 1318.5, 1568.0, 2093.0)
    step = 0.11
    value = 0.0
    for i, f in enumerate(notes):
        start = i * step
        if t >= start:
            u = t - start
            value += 0.22 * envelope(u, length - start, 0.003, 0.35) * tone(u, f, ((1, 1.0), (2, 0.2), (3.01, 0.05)))
    return value


SHAPES = {"TickSound": tick, "EnterSound": enter, "ClickSound": click, "DownloadDoneSound": download_done}


def render(name, rate, size):
    frames = size // BYTES_PER_FRAME
    length = frames / rate
    shape = SHAPES[name]
    out = bytearray()
    for n in range(frames):
        t = n / rate
        v = max(-1.0, min(1.0, shape(t, length)))
        # A touch of width: the right channel lags by a fraction of a millisecond.
        r = max(-1.0, min(1.0, shape(max(0.0, t - 0.0003), length)))
        out += struct.pack("<hh", int(round(v * 32000)), int(round(r * 32000)))
    assert len(out) == size, (name, len(out), size)
    return bytes(out)


def main():
    folder = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(os.path.abspath(__file__)), "sounds")
    os.makedirs(folder, exist_ok=True)
    for name, (rate, size) in CLIPS.items():
        path = os.path.join(folder, name + ".wav")
        with wave.open(path, "wb") as w:
            w.setnchannels(2)
            w.setsampwidth(2)
            w.setframerate(rate)
            w.writeframes(render(name, rate, size))
        print(f"{path}: {rate} Hz, {size} bytes of samples")


if __name__ == "__main__":
    main()
