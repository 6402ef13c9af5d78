#!/usr/bin/env python3
"""game_captures: plays a whole game through plumpedal-headless (difficulty
1, Ctrl held, running left and right in turns) and keeps four kinds of
frame as PNGs in docs/game/: the top of a high jump, a level with every
animal done, and each joke screen with all its words up before one is
cleared away for the last.
  tools/utilities/game_captures.py [BUILD_DIR]"""
import os
import subprocess
import sys
import tempfile

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
sys.path.insert(0, os.path.join(ROOT, "tools", "picgen"))
import formats  # noqa: E402

STEP, LAST = 5, 26000


def main():
    build = sys.argv[1] if len(sys.argv) > 1 else os.path.join(ROOT, "build")
    headless = os.path.join(build, "hosts/headless/plumpedal-headless")
    with tempfile.TemporaryDirectory() as work:
        # The menu reads keys from its 91st frame: Enter, then Enter for "Lamest".
        # A key during the flight cuts the intro short.
        script = ["680 tap Space", "800 tap Enter", "830 tap Enter", "1100 press LCtrl"]
        for i, t in enumerate(range(1150, LAST, 400)):
            key = "Left" if i % 2 else "Right"
            script += [f"{t} press {key}", f"{t + 300} release {key}"]
        with open(os.path.join(work, "play"), "w") as f:
            f.write("\n".join(script) + "\n")
        args = [headless, "--data", os.path.join(build, "data"), "--script", os.path.join(work, "play"),
                "--until", str(LAST)]
        for n in range(1000, LAST, STEP):
            args += ["--dump", f"{n}:{work}/{n}"]
        subprocess.run(args, check=True)
        chosen, jokes = {}, []
        joke, cleared, played = None, False, False
        for n in range(1000, LAST, STEP):
            d = open(f"{work}/{n}", "rb").read()
            if d[0] != 0x13:
                continue
            px = d[769:]
            in_play = px[320 * 1 + 5] == 10 or any(px[320 * r + 5 + c] == 10 for r in range(1, 9) for c in range(8))
            if in_play:
                played = True
                if joke:
                    jokes.append(joke)
                    joke, cleared = None, False
                bar = [px[320 * y + 7] for y in range(200)]
                if "jump" not in chosen and bar[70] == 8 and bar[69] != 8:
                    chosen["jump"] = d
                if "done" not in chosen and bar.count(14) == 100:
                    chosen["done"] = d
            elif played:  # before the first level it is "Eit øgonblink....", no joke
                # Words only add up until a screen is cleared for its last
                # word: keep the frame before a lit pixel first goes dark.
                if joke and any(a and not b for a, b in zip(joke[769:], px)):
                    cleared = True
                if not cleared:
                    joke = d
        if len(jokes) != 3 or len(chosen) != 2:
            sys.exit(f"game_captures: found {len(jokes)} joke screens and {sorted(chosen)}, not 3 and jump, done")
        for i, d in enumerate(jokes, 1):
            chosen[f"joke-{i}"] = d
        os.makedirs(os.path.join(ROOT, "docs/game"), exist_ok=True)
        for name, d in chosen.items():
            with open(os.path.join(ROOT, "docs/game", name + ".png"), "wb") as f:
                f.write(formats.render(d[769:], 320, 200, list(d[1:769]), 2))
            print("docs/game/" + name + ".png")


if __name__ == "__main__":
    main()
