"""The console's sounds: short square-wave tunes and noise bursts, like a handheld's buzzer.

Samples are made here (44.1 kHz mono, 16 bit) and encoded to MP3 by lame. Everything is
deterministic: the noise comes from a fixed linear congruential generator.
"""
import math
import struct
import wave

RATE = 44100
VOLUME = 0.2    # peak level of a tone: square waves sound loud, so leave plenty of headroom

NOTE_INDEX = {"C": -9, "C#": -8, "D": -7, "D#": -6, "E": -5, "F": -4, "F#": -3, "G": -2, "G#": -1,
              "A": 0, "A#": 1, "B": 2}


def note(name):
    """Frequency of a note such as "C5" or "F#4" (A4 = 440 Hz)."""
    pitch, octave = name[:-1], int(name[-1])
    return 440.0 * 2.0 ** ((NOTE_INDEX[pitch] + 12 * (octave - 4)) / 12.0)


def _blep(t, dt):
    """Band-limiting correction around a step of a naive square wave."""
    if t < dt:
        t /= dt
        return t + t - t * t - 1.0
    if t > 1.0 - dt:
        t = (t - 1.0) / dt
        return t * t + t + t + 1.0
    return 0.0


def tone(freq_start, seconds, freq_end=None, volume=VOLUME, duty=0.5, attack=0.004, release=0.03,
         vibrato=0.0):
    """A square wave gliding from freq_start to freq_end (exponentially), with a short envelope."""
    n = int(seconds * RATE)
    freq_end = freq_end or freq_start
    out = []
    phase = 0.0
    for i in range(n):
        t = i / RATE
        f = freq_start * (freq_end / freq_start) ** (i / max(1, n - 1))
        if vibrato:
            f *= 1.0 + vibrato * math.sin(2.0 * math.pi * 6.0 * t)
        dt = f / RATE
        v = 1.0 if phase < duty else -1.0
        v += _blep(phase, dt)
        v -= _blep((phase - duty) % 1.0, dt)
        phase = (phase + dt) % 1.0
        env = min(1.0, t / attack) if attack else 1.0
        left = seconds - t
        if left < release:
            env *= max(0.0, left / release)
        out.append(v * env * volume)
    return out


def noise(seconds, hold_start=2, hold_end=24, volume=0.32, decay=4.0, seed=12345):
    """A noise burst whose random steps get longer (deeper) as it fades out."""
    n = int(seconds * RATE)
    state = seed
    out = []
    value = 0.0
    left = 0
    for i in range(n):
        if left <= 0:
            state = (1103515245 * state + 12345) & 0x7FFFFFFF
            value = (state / 0x3FFFFFFF) - 1.0
            left = int(hold_start + (hold_end - hold_start) * i / n)
        left -= 1
        t = i / RATE
        env = math.exp(-decay * t / seconds) * min(1.0, t / 0.002)
        out.append(value * env * volume)
    return out


def silence(seconds):
    return [0.0] * int(seconds * RATE)


def melody(notes, gap=0.012, **kw):
    """notes: [(name or None for a rest, seconds), ...]; each note is cut short by gap."""
    out = []
    for name, length in notes:
        if name is None:
            out += silence(length)
        else:
            out += tone(note(name), length - gap, **kw) + silence(gap)
    return out


def smooth(samples, cutoff=5000.0):
    """A gentle one-pole low-pass: takes the edge off the square waves."""
    a = math.exp(-2.0 * math.pi * cutoff / RATE)
    y = 0.0
    out = []
    for s in samples:
        y = (1.0 - a) * s + a * y
        out.append(y)
    return out


def sounds():
    """Name -> samples for every sound the game plays."""
    return {
        "small_button.mp3": tone(note("E6"), 0.045, volume=0.18, release=0.02),
        "move.mp3": tone(note("A5"), 0.028, volume=0.14, release=0.015),
        "shoot.mp3": tone(1250.0, 0.075, freq_end=620.0, volume=0.18, duty=0.25),
        "shoot_long.mp3": tone(1500.0, 0.22, freq_end=300.0, volume=0.18, duty=0.25, release=0.06),
        "start_game.mp3": melody([("C5", 0.11), ("E5", 0.11), ("G5", 0.11), ("C6", 0.27)]),
        "score_sound.mp3": melody([("C6", 0.06), ("E6", 0.06), ("G6", 0.06), ("C7", 0.06), ("E7", 0.06),
                                   ("G7", 0.14)], gap=0.006, volume=0.17),
        "loose_sound.mp3": melody([("G4", 0.18), ("F#4", 0.18), ("F4", 0.18), ("E4", 0.5)], gap=0.02,
                                  vibrato=0.012, release=0.08),
        "begin_music.mp3": melody([
            ("C5", 0.16), ("E5", 0.16), ("G5", 0.16), ("E5", 0.16),
            ("F5", 0.16), ("A5", 0.16), ("C6", 0.32),
            ("B5", 0.16), ("G5", 0.16), ("D5", 0.16), ("F5", 0.16),
            ("E5", 0.16), ("D5", 0.16), ("C5", 0.48)], gap=0.02, duty=0.5, release=0.04),
        "explosion.mp3": noise(0.55, hold_start=2, hold_end=30, volume=0.34, decay=4.5),
        "small_explosion.mp3": noise(0.2, hold_start=3, hold_end=14, volume=0.28, decay=3.5, seed=777),
    }


def write_wav(path, samples):
    peak = 32767
    frames = b"".join(struct.pack("<h", max(-peak, min(peak, int(round(s * peak))))) for s in smooth(samples))
    with wave.open(path, "wb") as w:
        w.setnchannels(1)
        w.setsampwidth(2)
        w.setframerate(RATE)
        w.writeframes(frames)
