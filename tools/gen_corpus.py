#!/usr/bin/env python3
"""Writes the scripts of the behaviour corpus (tests/corpus/*.script).

Each script is a scripted run of the headless runner: it starts in the selector, picks a game
and a level, presses every button of the console at pseudo-random moments (holds, taps, pauses,
MUSIC, RESET), waits long enough for game overs, and goes back to the selector. The first line
holds the runner's arguments. tools/corpus.sh runs the scripts and writes (or checks) the
expected output next to them; tests/reliability/corpus_test.cpp checks it on every test run.

Re-running this script writes the same files: the presses come from a fixed seed per case.
"""
import os
import random
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
OUT = os.path.join(HERE, "..", "tests", "corpus")

GAMES = ["construction", "tank", "car", "breaker", "shooter"]
PLAY_BUTTONS = ["left", "right", "up", "down", "action", "sp", "music"]
HOME_BUTTONS = ["left", "right", "up", "down", "action", "music", "like", "sp", "onoff"]
INTRO_DONE = 420  # the switch-on intro has finished well before this frame
DUMP_EVERY = 10


class Script:
    def __init__(self):
        self.lines = []
        self.frame = 0

    def tap(self, target, gap=12):
        self.lines.append(f"{self.frame} tap {target}")
        self.frame += gap

    def hold(self, target, frames, gap=6):
        self.lines.append(f"{self.frame} press {target}")
        self.lines.append(f"{self.frame + frames} release {target}")
        self.frame += frames + gap

    def back(self, gap=12):
        self.lines.append(f"{self.frame} release back")
        self.frame += gap

    def wait(self, frames):
        self.frame += frames


def play(s, rng, frames):
    """Random presses of every playing button for about `frames` frames, one RESET among them."""
    end = s.frame + frames
    reset_at = s.frame + rng.randrange(frames // 3, 2 * frames // 3)
    did_reset = False
    while s.frame < end:
        if not did_reset and s.frame >= reset_at:
            s.tap("reset", 90)
            did_reset = True
            continue
        button = rng.choice(PLAY_BUTTONS)
        if button in ("sp", "music"):
            # a pause (or mute) that lasts a moment, then undone
            s.tap(button, rng.randrange(20, 90))
            s.tap(button, rng.randrange(5, 40))
        elif rng.random() < 0.4:
            s.hold(button, rng.randrange(2, 60), rng.randrange(1, 30))
        else:
            s.tap(button, rng.randrange(2, 40))


def launch(s, game, level, speed):
    s.wait(INTRO_DONE)
    for _ in range(game):
        s.tap("right")
    for _ in range(level):
        s.tap("up", 8)
    for _ in range(speed):
        s.tap("down", 8)
    s.tap("sp", 30)


def game_case(game, seed):
    rng = random.Random(f"{game}-{seed}")
    s = Script()
    launch(s, game, level=rng.randrange(1, 10), speed=rng.randrange(0, 3) if game == 3 else 0)
    play(s, rng, 2400)
    s.wait(1800)  # idle: the game runs on alone, to a game over (or several)
    play(s, rng, 600)
    if seed == 1:
        s.tap("onoff", 120)  # back to the selector
        s.tap("right", 60)
        s.back(180)  # the back key in the selector asks to quit
    else:
        s.back(8)  # first press: back to the selector; the quick second one ends the program
        s.back(60)
    frames = s.frame + 60
    return s, frames


def home_case(seed):
    rng = random.Random(f"home-{seed}")
    s = Script()
    s.wait(rng.randrange(30, 200))  # buttons during the intro
    for _ in range(6):
        s.tap(rng.choice(HOME_BUTTONS), rng.randrange(5, 30))
    s.wait(INTRO_DONE)
    for _ in range(120):
        button = rng.choice(HOME_BUTTONS[:-2])  # everything but S/P and ON/OFF
        if rng.random() < 0.2:
            s.hold(button, rng.randrange(2, 50))
        else:
            s.tap(button, rng.randrange(3, 40))
    s.tap("onoff", 60)
    s.back(60)
    return s, s.frame + 60


def write(name, seed, script, frames):
    path = os.path.join(OUT, f"{name}.script")
    with open(path, "w") as f:
        f.write(f"# args: --seed {seed} --frames {frames} --dump-every {DUMP_EVERY}\n")
        f.write("\n".join(script.lines) + "\n")


def main():
    os.makedirs(OUT, exist_ok=True)
    for seed in (1, 2):
        s, frames = home_case(seed)
        write(f"home_{seed}", seed, s, frames)
        for game, name in enumerate(GAMES):
            s, frames = game_case(game, seed)
            write(f"{name}_{seed}", seed, s, frames)
    return 0


if __name__ == "__main__":
    sys.exit(main())
