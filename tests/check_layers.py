#!/usr/bin/env python3
"""The layers, bottom up: the emulated PC, the shared services, the
subsystems, the screens' shell, the hosts. A folder includes only itself and
the folders its row allows below it, so every arrow points one way; SDL
belongs to the window host alone, emscripten to the web host.

It refuses by default: every folder that holds sources must have a row, both
include forms ("..." and <...>) are read, a path that climbs out of its
folder (..) is refused, and where the tree has its CMake files, the table
must agree with target_link_libraries: a target links only folders its row
allows, and every folder a row allows is one the target reaches.

    tests/check_layers.py SOURCE_TREE
"""
import re
import sys
from pathlib import Path

# Every folder that holds sources, with the folders it may include.
ALLOWED = {
    "platform": ["platform"],
    "services": ["services", "platform"],
    "graphics": ["graphics", "platform"],
    "sound": ["sound", "platform"],
    "game": ["game", "graphics", "sound", "services", "platform"],
    "intro": ["intro", "graphics", "sound", "services", "platform"],
    "hiscore": ["hiscore", "game", "graphics", "sound", "services", "platform"],
    "shell": ["shell", "game", "graphics", "hiscore", "intro", "sound", "services", "platform"],
    "hosts/screen": ["hosts/screen", "platform"],
    "hosts/speakers": ["hosts/speakers", "platform"],
    "hosts/video": ["hosts/video", "hosts/screen", "platform"],
    "hosts/png": ["hosts/png"],
    "hosts/session": ["hosts/session", "hiscore", "game", "platform"],
    "hosts/viewer": ["hosts/viewer", "hosts/session", "platform"],
    "hosts/ghost": ["hosts/ghost", "hosts/session", "game", "graphics", "platform"],
    "hosts/table": ["hosts/table", "hosts/session"],
    "hosts/headless": ["hosts/headless", "hosts/table", "hosts/session", "hosts/png", "hosts/video", "shell", "hiscore", "game",
                       "platform"],
    "hosts/window": ["hosts/window", "hosts/table", "hosts/ghost", "hosts/screen", "hosts/speakers", "hosts/session", "hosts/viewer", "hosts/png",
                     "shell", "hiscore", "platform"],
    "hosts/modplay": ["hosts/modplay", "hosts/speakers", "hosts/session", "sound", "platform"],
    "hosts/web": ["hosts/web", "hosts/ghost", "hosts/screen", "hosts/session", "hosts/viewer", "shell", "platform"],
    "server": ["server", "hosts/session", "hiscore", "platform"],
}
# Beside the layers: they may include any of them.
BESIDE = ["tools", "tests", "bench"]
# A library's headers in its own host only.
ONLY_IN = [("SDL", ("hosts/window", "hosts/speakers")), ("emscripten", ("hosts/web",)),
           ("libav", ("hosts/video",)), ("libsw", ("hosts/video",)), ("curl", ("hosts/table",))]

INCLUDE = re.compile(r'^\s*#\s*include\s*([<"])([^>"]+)[>"]')
SOURCE_SUFFIXES = {".h", ".hpp", ".cpp", ".cc", ".c"}


def folder_of(path, tree):
    """The row a file belongs to: its top folder, or hosts/NAME."""
    parts = path.relative_to(tree).parts
    if parts[0] == "hosts" and len(parts) > 2:
        return "hosts/" + parts[1]
    return parts[0]


def project_folders():
    return set(ALLOWED) | set(BESIDE) | {"hosts", "assets"}


def check_includes(tree, failures):
    roots = project_folders()
    for path in sorted(tree.rglob("*")):
        if path.suffix not in SOURCE_SUFFIXES or not path.is_file():
            continue
        rel = path.relative_to(tree)
        if rel.parts[0].startswith("build") or rel.parts[0].startswith("."):
            continue
        folder = folder_of(path, tree)
        # A host's own tests stand beside it, as the tests/ folder does.
        beside = folder in BESIDE or "tests" in rel.parts
        if not beside and folder not in ALLOWED:
            failures.append(f"{rel}: {folder}/ has no row in the layer table")
            continue
        for number, line in enumerate(path.read_text(errors="replace").splitlines(), 1):
            m = INCLUDE.match(line)
            if not m:
                continue
            target = m.group(2).strip()
            for library, homes in ONLY_IN:  # (a test may hold one host's keys against another's)
                if target.startswith(library) and not beside and folder not in homes:
                    failures.append(f"{rel}:{number}: {library} is included outside {' and '.join(homes)}")
            if ".." in Path(target).parts:
                failures.append(f'{rel}:{number}: "{target}" climbs out of its folder')
                continue
            top = Path(target).parts[0]
            if top not in roots:
                if m.group(1) == '"' and not beside and "/" not in target and target != "version.h":
                    failures.append(f'{rel}:{number}: "{target}" names no folder')
                continue  # a system or library header
            if beside:
                continue
            included = folder_of(tree / target, tree) if top == "hosts" else top
            if included not in ALLOWED[folder]:
                failures.append(f'{rel}:{number}: {folder}/ may not include "{target}"')


LINK = re.compile(r"target_link_libraries\s*\(\s*(\S+)([^)]*)\)", re.S)
FOLDER = re.compile(r"plumpedal_folder\s*\(\s*(\S+)\s+(\S+)\s*(PRIVATE)?\s*\)")


def check_links(tree, failures):
    """The table against the CMake files, where the tree has them."""
    cmake_files = [p for p in tree.rglob("CMakeLists.txt") if not p.relative_to(tree).parts[0].startswith("build")]
    if not cmake_files:
        return
    target_folder, own_folder, links = {}, {}, {}
    for path in cmake_files:
        text = re.sub(r"#.*", "", path.read_text())
        for name, folder, private in FOLDER.findall(text):
            own_folder[name] = folder
            if not private:
                target_folder[name] = folder
        for name, rest in LINK.findall(text):
            words = [w for w in rest.split() if w not in ("PUBLIC", "PRIVATE", "INTERFACE")]
            links.setdefault(name, []).extend(words)
    # picture_data is the graphics folder's data, built elsewhere.
    target_folder.setdefault("picture_data", "graphics")

    def reach(name, seen):
        for linked in links.get(name, []):
            if linked in target_folder and linked not in seen:
                seen.add(linked)
                reach(linked, seen)
        return seen

    rows_reached = {}
    for name, folder in own_folder.items():
        if folder not in ALLOWED:
            failures.append(f"target {name}: {folder}/ has no row in the layer table")
            continue
        for linked in links.get(name, []):
            if linked in target_folder and target_folder[linked] not in ALLOWED[folder]:
                failures.append(f"target {name} links {linked} ({target_folder[linked]}/), "
                                f"which the row of {folder}/ does not allow")
        reached = {target_folder[t] for t in reach(name, set())} | {folder}
        rows_reached.setdefault(folder, set()).update(reached)
    for folder, reached in rows_reached.items():
        for allowed in ALLOWED[folder]:
            if allowed not in reached:
                failures.append(f"the row of {folder}/ allows {allowed}/, which none of its targets links")
    for folder in ALLOWED:
        if folder not in rows_reached and (tree / folder).is_dir():
            failures.append(f"{folder}/ has a row but no target of its own (plumpedal_folder)")


def main():
    tree = Path(sys.argv[1]).resolve()
    failures = []
    check_includes(tree, failures)
    check_links(tree, failures)
    for f in failures:
        print(f)
    if failures:
        return 1
    print("every include points down its layers and agrees with the links; "
          "SDL only in the window and its speakers, emscripten only in hosts/web/, libav only in hosts/video/, "
          "libcurl only in hosts/table/")
    return 0


if __name__ == "__main__":
    sys.exit(main())
