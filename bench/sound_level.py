#!/usr/bin/env python3
"""sound_level: how loud the game plays and how often its limiter acts, for
the players of the whole-session sound test (the scripted session and the
players of chance), over level play and over the whole session. The limiter's
figures come from the test itself (it watches the card's limiter in its own
process); the loudness is ffmpeg's EBU R128 meter (ebur128) on the test's
WAVs, level play cut out by the windows the test found.
  bench/sound_level.py [BUILD]        (a build with its tests, default build)
Prints a Markdown table."""
import os
import re
import subprocess
import sys
import tempfile
import wave

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
SAMPLES_PER_RETRACE = 630
LIMITER_DELAY = 96  # frames: the card's output comes this much after its registers


def loudness(path):
    """Integrated loudness (LUFS) and true peak (dBFS) of a WAV."""
    run = subprocess.run(["ffmpeg", "-hide_banner", "-nostats", "-i", path, "-af", "ebur128=peak=true",
                          "-f", "null", "-"], capture_output=True, text=True, check=True)
    summary = run.stderr[run.stderr.rindex("Summary:"):]
    integrated = float(re.search(r"I:\s+(-?[\d.]+) LUFS", summary).group(1))
    peak = float(re.search(r"Peak:\s+(-?[\d.]+) dBFS", summary).group(1))
    return integrated, peak


def level_play(wav_path, spans, out_path):
    """Writes the frames of level play, one window after the other."""
    with wave.open(wav_path) as w:
        frames = w.readframes(w.getnframes())
    with wave.open(out_path, "wb") as o:
        o.setnchannels(2)
        o.setsampwidth(2)
        o.setframerate(44100)
        for first, last in spans:
            a = first * SAMPLES_PER_RETRACE + LIMITER_DELAY
            b = (last + 1) * SAMPLES_PER_RETRACE + LIMITER_DELAY
            o.writeframes(frames[4 * a:4 * b])


def main():
    build = sys.argv[1] if len(sys.argv) > 1 else os.path.join(ROOT, "build")
    test = os.path.join(build, "tests", "conformance_tests")
    with tempfile.TemporaryDirectory() as keep:
        run = subprocess.run([test, "--gtest_filter=WholeSessionSound.*"], capture_output=True, text=True,
                             env=dict(os.environ, PLUMPEDAL_KEEP_SOUND=keep))
        if run.returncode != 0:
            sys.stdout.write(run.stdout)
            print("sound_level: the whole-session sound test failed", file=sys.stderr)
            return 1
        play = {m.group(1): m.groups()[1:] for m in re.finditer(
            r"\[ measure  \] (.+?): level play (\d+) s \(retraces[^)]*\) at (-?[\d.]+) dBFS: the limiter acted "
            r"(\d+) times, more than 1 dB down ([\d.]+) % of the time, 3 dB ([\d.]+) %, ([\d.]+) dB", run.stdout)}
        whole = {m.group(1): m.groups()[1:] for m in re.finditer(
            r"\[ measure  \] (.+?): the whole session, (\d+) s: the limiter acted (\d+) times, more than 1 dB "
            r"down ([\d.]+) %", run.stdout)}
        print("| player | level play | times the limiter acted | more than 1 dB down | deepest | loudness in play "
              "| in the whole session | true peak |")
        print("|---|---|---|---|---|---|---|---|")
        for n in range(len(play)):
            stem = os.path.join(keep, f"session-{n}")
            with open(stem + ".windows") as f:
                name, shown = f.read().split("\n")[:2]
            spans = [tuple(map(int, s.split("-"))) for s in shown.split()]
            level_play(stem + ".wav", spans, stem + ".play.wav")
            in_play, _ = loudness(stem + ".play.wav")
            overall, peak = loudness(stem + ".wav")
            seconds, _, acted, over1, _, deepest = play[name]
            whole_seconds, whole_acted, _ = whole[name]
            print(f"| {name} | {seconds} s | {acted} ({whole_acted} in the whole {whole_seconds} s) "
                  f"| {over1} % | {deepest} dB | {in_play:.1f} LUFS | {overall:.1f} LUFS | {peak:.1f} dBFS |")
    return 0


if __name__ == "__main__":
    sys.exit(main())
