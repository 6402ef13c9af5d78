#!/usr/bin/env python3
"""The page and the program name the player's input by the same numbers:
web_page.h's PlumpedalPageInputKind and page.js's kInput must agree, name
for name (KeyDown and PlumpedalInputKeyDown), and page.js must use no bare
number for a kind. So must the viewer's commands: PlumpedalViewerCommandKind
and viewer.js's kViewer (Pause and PlumpedalViewerPause).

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
    for f in failures:
        print(f)
    if failures:
        return 1
    print("the page and the program name the player's input and the viewer's commands alike")
    return 0


if __name__ == "__main__":
    sys.exit(main())
