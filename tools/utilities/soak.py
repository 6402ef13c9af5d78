#!/usr/bin/env python3
"""soak: a long session of plumpedal-headless with a random but seeded player
that loops title menu -> game -> hi-score screen for HOURS of program time,
watching the process's memory and the hi-score file while it runs.
  tools/utilities/soak.py [--hours H] [--seed S] [--build DIR]
Exits non-zero when the program crashed, quit, grew in memory after its
first loop, or the hi-score file was ever not whole."""
import argparse
import os
import random
import shutil
import subprocess
import sys
import tempfile
import time

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
RETRACES_PER_HOUR = 70 * 3600
GAME_KEYS = ["Left", "Right", "LCtrl", "RCtrl"]


class Player:
    """Writes the script. The menu's selection is tracked from the arrows
    it is sent, so every game starts from a known entry; after a game the
    same keys work whether or not a name is asked for."""

    def __init__(self, rng):
        self.rng, self.lines, self.t, self.games, self.greetings = rng, [], 0, 0, 0

    def tap(self, key, gap=12):
        self.lines.append(f"{self.t} tap {key}")
        self.t += gap

    def menu_to(self, item, current, entries):
        up, down = (current - item) % entries, (item - current) % entries
        for _ in range(up if up <= down else down):
            self.tap("Up" if up <= down else "Down")

    def wander(self, entries):
        item = 1
        for _ in range(self.rng.randrange(6)):
            key = self.rng.choice(["Up", "Down"])
            self.tap(key)
            item = (item - 2) % entries + 1 if key == "Up" else item % entries + 1
        return item

    def cycle(self):
        # In the main menu, entry 1, taking keys.
        item = self.wander(5)
        if self.rng.random() < 0.15:  # the greetings page and back
            self.menu_to(4, item, 5)
            self.tap("Enter", 60)
            self.tap("Space", 20)
            item = 4
            self.greetings += 1
        self.menu_to(1, item, 5)
        self.tap("Enter", 20)
        if self.rng.random() < 0.15:  # into the difficulty menu and out again
            self.wander(3)
            self.tap("Esc", 20)
            self.tap("Enter", 20)
        difficulty = self.wander(3)
        self.tap("Enter", 400)  # the game loads its song
        self.games += 1
        end = self.t + self.rng.randrange(300, 1500)  # well inside the first level
        while self.t < end:
            key = self.rng.choice(GAME_KEYS)
            hold = self.rng.randrange(2, 120)
            self.lines.append(f"{self.t} press {key}")
            self.lines.append(f"{self.t + hold} release {key}")
            self.t += hold + self.rng.randrange(1, 40)
        self.tap("Esc", 250)  # the end pauses, then the hi-score screen
        name = "".join(self.rng.choice("abcdefghijklmnopqrstuvwxyzæøå ") for _ in range(self.rng.randrange(0, 45)))
        name = name.replace("æ", "a").replace("ø", "o").replace("å", "a").strip() or "x"
        self.lines.append(f"{self.t} type {name}")
        self.t += len(name) + 5
        if self.rng.random() < 0.3:
            self.tap("Backspace")
        self.tap("Enter", 200)  # a name ends; or the screen ended on the first letter
        self.tap("X", 300)      # the table ends; or the menu sees an X and does nothing
        return difficulty


def rss_kib(pid):
    try:
        with open(f"/proc/{pid}/status") as f:
            for line in f:
                if line.startswith("VmRSS:"):
                    return int(line.split()[1])
    except OSError:
        return None
    return None


def main():
    p = argparse.ArgumentParser()
    p.add_argument("--hours", type=float, default=8)
    p.add_argument("--seed", type=int, default=1)
    p.add_argument("--build", default=os.path.join(ROOT, "build"))
    p.add_argument("--no-memory-check", action="store_true", help="for sanitizer builds, whose memory grows by design")
    a = p.parse_args()
    headless = os.path.join(a.build, "hosts/headless/plumpedal-headless")
    until = int(a.hours * RETRACES_PER_HOUR)
    player = Player(random.Random(a.seed))
    player.t = 700
    player.lines.append("575 tap Space")  # cuts the intro short
    while player.t < until - 6000:
        player.cycle()
    with tempfile.TemporaryDirectory() as work:
        for f in ("tp2.mod", "Game.mod", "banana.mod", "1.fnt", "22.fnt", "Kv.Pcx"):
            shutil.copy(os.path.join(a.build, "data", f), work)
        script = os.path.join(work, "keys")
        with open(script, "w") as f:
            f.write("\n".join(player.lines) + "\n")
        start = time.time()
        proc = subprocess.Popen([headless, "--data", work, "--script", script, "--until", str(until)],
                                stderr=subprocess.PIPE, text=True)
        samples, bad_files, checks = [], 0, 0
        hi = os.path.join(work, "Snurrbas.hi")
        while proc.poll() is None:
            rss = rss_kib(proc.pid)
            if rss:
                samples.append((time.time() - start, rss))
            if os.path.exists(hi):
                checks += 1
                with open(hi, "rb") as f:
                    if len(f.read()) != 432:
                        bad_files += 1
            time.sleep(0.05)
        errors = proc.stderr.read()
        wall = time.time() - start
        final = open(hi, "rb").read() if os.path.exists(hi) else b""
    print(f"program time {a.hours:g} h ({until} retraces), wall {wall:.1f} s ({a.hours * 3600 / wall:.0f}x)")
    print(f"games {player.games}, greetings pages {player.greetings}, script lines {len(player.lines)}")
    ok = proc.returncode == 0 and "Runtime error" not in errors
    print(f"exit code {proc.returncode}" + (f", stderr: {errors.strip()}" if errors.strip() else ""))
    if samples:
        settled = [r for t, r in samples if t >= wall * 0.2] or [samples[-1][1]]
        first, peak = settled[0], max(settled)
        print(f"memory: {samples[0][1]} KiB at start, {first} KiB after the first fifth, peak {peak} KiB after it")
        if peak - first > 2048 and not a.no_memory_check:
            print("memory grew by more than 2 MiB after the first fifth")
            ok = False
    print(f"hi-score file: {checks} checks while running, {bad_files} not whole; {len(final)} bytes at the end")
    if bad_files or len(final) != 432:
        ok = False
    print("soak: " + ("passed" if ok else "FAILED"))
    return 0 if ok else 1


if __name__ == "__main__":
    sys.exit(main())
