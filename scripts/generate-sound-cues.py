#!/usr/bin/env python3
"""Writes the two heads-up sound cues into Quillvane/Resources (run once; the WAV files are committed).

Morse.wav   the start cue: a short rising two-note blip.
Bottle.wav  the end cue: a hollow, falling "pop".

Both are 44.1 kHz mono 16-bit PCM, under a quarter of a second, and the same bytes on every run.
"""
import math
import random
import struct
import sys
import wave
from pathlib import Path

RATE = 44100


def envelope(t, attack, decay):
    """A click-free attack followed by an exponential decay (time constant `decay`)."""
    rise = min(1.0, t / attack) if attack > 0 else 1.0
    return rise * math.exp(-max(0.0, t - attack) / decay)


def note(frequency, seconds, attack, decay, harmonics=((1, 1.0),)):
    samples = []
    for n in range(int(seconds * RATE)):
        t = n / RATE
        value = sum(gain * math.sin(2 * math.pi * frequency * k * t) for k, gain in harmonics)
        samples.append(value * envelope(t, attack, decay))
    return samples


def fade_out(samples, seconds):
    count = min(len(samples), int(seconds * RATE))
    for i in range(count):
        samples[len(samples) - count + i] *= 1.0 - (i + 1) / count
    return samples


def normalise(samples, peak):
    top = max(abs(s) for s in samples) or 1.0
    return [s * peak / top for s in samples]


def morse():
    bright = ((1, 1.0), (2, 0.18), (3, 0.06))
    first = note(784.0, 0.055, 0.003, 0.030, bright)  # G5
    gap = [0.0] * int(0.012 * RATE)
    second = note(1174.7, 0.110, 0.003, 0.040, bright)  # D6
    return normalise(fade_out(first, 0.006) + gap + fade_out(second, 0.015), 0.6)


def bottle():
    rng = random.Random(20240611)
    samples = []
    phase = 0.0
    seconds = 0.2
    noise_state = 0.0
    for n in range(int(seconds * RATE)):
        t = n / RATE
        # The pitch glides down like air leaving a bottle neck.
        frequency = 380.0 + 180.0 * math.exp(-t / 0.045)
        phase += 2 * math.pi * frequency / RATE
        body = math.sin(phase) + 0.25 * math.sin(2 * phase) * math.exp(-t / 0.02)
        # A short, low-passed breath of noise gives the pop its attack.
        noise_state += 0.25 * (rng.uniform(-1.0, 1.0) - noise_state)
        breath = noise_state * math.exp(-t / 0.008)
        samples.append(body * envelope(t, 0.002, 0.05) + 0.8 * breath)
    return normalise(fade_out(samples, 0.02), 0.6)


def write(path, samples):
    with wave.open(str(path), "wb") as out:
        out.setnchannels(1)
        out.setsampwidth(2)
        out.setframerate(RATE)
        out.writeframes(b"".join(struct.pack("<h", int(round(max(-1.0, min(1.0, s)) * 32767))) for s in samples))


def main():
    resources = Path(sys.argv[1]) if len(sys.argv) > 1 else Path(__file__).resolve().parent.parent / "Quillvane/Resources"
    write(resources / "Morse.wav", morse())
    write(resources / "Bottle.wav", bottle())


if __name__ == "__main__":
    main()
