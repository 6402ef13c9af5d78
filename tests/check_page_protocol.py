#!/usr/bin/env python3
"""The page and the program name the player's input by the same numbers:
web_page.h's PlumpedalPageInputKind and page.js's kInput must agree, name
for name (KeyDown and PlumpedalInputKeyDown), and page.js must use no bare
number for a kind. So must the viewer's commands: PlumpedalViewerCommandKind
and viewer.js's kViewer (Pause and PlumpedalViewerPause). The page reads the
stored hi-score file's names with the program's own code page: table.js's
kCp865High is platform/cp865.h's, and its layout constants are
hiscore/hiscore_table.h's; kept.js keeps as many sessions as the window,
and table.js asks for a player's name as long as the server takes.

    tests/check_page_protocol.py SOURCE_TREE
"""
import re
import sys
from pathlib import Path


def main():
    tree = Path(sys.argv[1])
    header = (tree / "hosts/web/web_page.h").read_text()
    failures = []
    for enum_name, prefix, script, table_name in [
            ("PlumpedalPageInputKind", "PlumpedalInput", "page.js", "kInput"),
            ("PlumpedalViewerCommandKind", "PlumpedalViewer", "viewer.js", "kViewer")]:
        page = (tree / "hosts/web/page" / script).read_text()
        enum = re.search(r"enum %s : int \{(.*?)\};" % enum_name, header, re.S)
        table = re.search(r"const %s = Object\.freeze\(\{(.*?)\}\);" % table_name, page, re.S)
        if not enum or not table:
            failures.append(f"{enum_name} and {table_name} are not declared where this check looks "
                            f"(web_page.h, {script})")
            continue
        cpp = {m[0]: int(m[1]) for m in re.findall(prefix + r"(\w+)\s*=\s*(\d+)", enum.group(1))}
        js = {m[0]: int(m[1]) for m in re.findall(r"(\w+)\s*:\s*(\d+)", table.group(1))}
        if cpp != js:
            failures.append(f"web_page.h has {cpp}, {script} has {js}")
        for line, text in enumerate(page.splitlines(), 1):
            if re.search(r"kind:\s*\d", text):
                failures.append(f"{script}:{line}: a kind by its bare number: {text.strip()}")
    program = re.search(r"kCp865High\[128\] = \{(.*?)\};", (tree / "platform/cp865.h").read_text(encoding="utf-8"),
                        re.S)
    shown = re.search(r"const kCp865High =\s*((?:'[^']*'\s*\+?\s*)+);",
                      (tree / "hosts/web/page/table.js").read_text(encoding="utf-8"))
    if not program or not shown:
        failures.append("the code page is not declared where this check looks (platform/cp865.h, table.js)")
    else:
        cpp = [chr(int(u[2:], 16)) if u.startswith("\\u") else u
               for u in re.findall(r"U'(\\u[0-9A-Fa-f]{4}|[^'])'", program.group(1))]
        js = list("".join(re.findall(r"'([^']*)'", shown.group(1))).replace("\\u00a0", "\u00a0"))
        if cpp != js:
            wrong = [hex(0x80 + i) for i, (a, b) in enumerate(zip(cpp, js)) if a != b]
            failures.append(f"table.js's code page is not the program's ({len(js)} of {len(cpp)}; differ at {wrong})")
    for script, names, source in [
            ("table.js", ["kMaxName", "kEntryBytes", "kFileBytes"], "hiscore/hiscore_table.h"),
            ("kept.js", ["kKeptRuns:kNewest"], "hosts/session/kept_name.h"),
            ("table.js", ["kPlayerNameMost:kMostPlayer"], "server/player_name.h")]:
        page = (tree / "hosts/web/page" / script).read_text(encoding="utf-8")
        program = (tree / source).read_text(encoding="utf-8")
        for name in names:
            cpp_name, _, js_name = name.partition(":")
            js_name = js_name or cpp_name
            cpp = re.search(r"\b%s = (\d+)" % cpp_name, program)
            js = re.search(r"\b%s = (\d+)" % js_name, page)
            if not cpp or not js or cpp[1] != js[1]:
                failures.append(f"{script}'s {js_name} ({js and js[1]}) is not {source}'s {cpp_name} "
                                f"({cpp and cpp[1]})")
    for f in failures:
        print(f)
    if failures:
        return 1
    print("the page and the program name the player's input, the viewer's commands, the characters and the "
          "stored files' sizes alike")
    return 0


if __name__ == "__main__":
    sys.exit(main())
