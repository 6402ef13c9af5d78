#!/usr/bin/env python3
"""picgen: draws the four pictures the program carries, from the drawing
code and text art in assets/pictures/, and writes
  assets/pictures/<name>.rix   the 64,784-byte RIX3 blocks the build embeds
  docs/pictures/<name>.png     each picture at 3x under the palette it is shown with
Run it from anywhere: tools/generators/picgen/picgen.py"""
import os
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(os.path.dirname(HERE)))
sys.path[:0] = [HERE, os.path.join(ROOT, "assets", "pictures")]

import formats  # noqa: E402
import palette  # noqa: E402


def main(names):
    fonts = {"bios8x8": formats.load_font(os.path.join(ROOT, "assets/fonts/bios-8x8.txt")),
             "bios8x16": formats.load_font(os.path.join(ROOT, "assets/fonts/bios-8x16.txt")),
             "1": formats.load_font(os.path.join(ROOT, "assets/fonts/1-fnt.txt"))}
    os.makedirs(os.path.join(ROOT, "docs/pictures"), exist_ok=True)
    day_palette, night_palette = palette.build(False), palette.build(True)
    import day, night, title, sprites  # noqa: E401
    pictures = {"day": (day, day_palette), "night": (night, night_palette),
                "title": (title, day_palette), "sprites": (sprites, day_palette)}
    for name in names or pictures:
        module, stored = pictures[name]
        canvas = module.draw(fonts)
        with open(os.path.join(ROOT, "assets/pictures", name + ".rix"), "wb") as f:
            f.write(formats.rix3(canvas, stored))
        for sheet_name, pixels, width, height, shown, *labels in module.sheets(canvas, fonts) \
                if hasattr(module, "sheets") else [(name, canvas.px, 320, 200, palette.in_play(night_palette))]:
            with open(os.path.join(ROOT, "docs/pictures", sheet_name + ".png"), "wb") as f:
                f.write(formats.render(pixels, width, height, shown, 3, labels[0] if labels else (),
                                       fonts["bios8x8"]))
        print(name, "colours:", len(canvas.colours()))


if __name__ == "__main__":
    main(sys.argv[1:])
