#!/usr/bin/env python3
"""What the package's man pages, metainfo and change log say is true of its files.

    check_package_docs.py ROOT VERSION [README]

ROOT is the package unpacked, VERSION its version. For every man page there:
  - every program it names is in ROOT/usr/games or ROOT/usr/bin: the names
    of its NAME line and SYNOPSIS, a bold command line ("plumpedal --record"),
    a plumpedal-* word anywhere, and a name(N) reference, whose page must be
    in the package too;
  - the options of its SYNOPSIS and OPTIONS are those the installed program's
    usage (--help) gives, beside --version and --help (and less those the
    usage marks as for tests);
  - its header gives VERSION, as do the metainfo's newest release and the
    change log's first entry.
With README, the options of its "The headless host" section are those of
plumpedal-headless(6). Prints each fault and exits 1 on any.
"""
import gzip
import re
import shlex
import subprocess
import sys
from pathlib import Path

PROGRAM = re.compile(r"[a-z][a-z0-9]*(?:-[a-z0-9]+)*")
OPTION = re.compile(r"--[a-z][a-z-]*")
FAMILY = re.compile(r"\bplumpedal(?:-[a-z0-9]+)+\b")
REFERENCE = re.compile(r"\(([1-9])\)")
FONT_MACROS = {"B": "B", "I": "I", "BR": "BR", "RB": "RB", "BI": "BI", "IB": "IB", "IR": "IR", "RI": "RI"}

faults = []


def fault(text):
    faults.append(text)


def unescape(text):
    text = text.replace("\\-", "-").replace("\\e", "\\").replace("\\(mu", "x")
    return re.sub(r"\\f[BIRP]", "", text)


def segments(line):
    """A source line as (font, text) runs: B, I or R."""
    if not line.startswith("."):
        return [("R", unescape(line))]
    macro, _, rest = line[1:].partition(" ")
    if macro not in FONT_MACROS:
        return []
    try:
        args = shlex.split(rest, posix=True)
    except ValueError:
        args = rest.split()
    fonts = FONT_MACROS[macro]
    if len(fonts) == 1:
        return [(fonts, unescape(" ".join(args)))]
    return [(fonts[i % 2], unescape(a)) for i, a in enumerate(args)]


def sections(source):
    """Section name -> its source lines."""
    found, current = {}, None
    for line in source.splitlines():
        if line.startswith(".SH"):
            current = line[3:].strip().strip('"')
            found[current] = []
        elif current:
            found[current].append(line)
    return found


def option_tags(lines):
    """The options an OPTIONS section describes: the first option of each .TP tag."""
    tags = set()
    for i, line in enumerate(lines):
        if line.startswith(".TP") and i + 1 < len(lines):
            m = OPTION.match(unescape(" ".join(t for _, t in segments(lines[i + 1]))).strip())
            if m:
                tags.add(m.group())
    return tags


def usage_options(program):
    run = subprocess.run([str(program), "--help"], capture_output=True, text=True, timeout=30)
    text = run.stdout + run.stderr
    if "usage:" not in text:
        fault(f"{program.name} --help gives no usage: {text.strip()[:200]}")
        return set()
    lines = text[text.index("usage:"):].splitlines()
    return {o for line in lines if "for tests" not in line for o in OPTION.findall(line)}


def check_page(root, page, version):
    name = page.name.split(".")[0]
    source = gzip.decompress(page.read_bytes()).decode()
    secs = sections(source)
    th = shlex.split(source.splitlines()[0][3:])
    if len(th) < 4 or th[3] != f"Plumpedal {version}":
        fault(f"{page.name}: its header says {th[3:4]}, not Plumpedal {version}")

    named = set()
    for line in secs.get("NAME", []):
        names = unescape(line).split(" - ")[0]
        named.update(n.strip() for n in names.split(","))
    for line in secs.get("SYNOPSIS", []):
        seg = segments(line)
        if line.startswith(".B ") and seg and PROGRAM.fullmatch(seg[0][1].split()[0]):
            named.add(seg[0][1].split()[0])
    for line in source.splitlines():
        seg = segments(line)
        for i, (font, text) in enumerate(seg):
            words = text.split()
            if font == "B" and len(words) >= 2 and PROGRAM.fullmatch(words[0]) and words[1].startswith("--"):
                named.add(words[0])
            if font == "B" and PROGRAM.fullmatch(text) and i + 1 < len(seg):
                ref = REFERENCE.match(seg[i + 1][1])
                if ref:
                    named.add(text)
                    if not (root / f"usr/share/man/man{ref.group(1)}/{text}.{ref.group(1)}.gz").exists():
                        fault(f"{page.name}: refers to {text}({ref.group(1)}), a page the package lacks")
        named.update(FAMILY.findall(unescape(line)))
    for program in sorted(named):
        if not any((root / d / program).is_file() for d in ("usr/games", "usr/bin")):
            fault(f"{page.name}: names {program}, which the package lacks")

    program = next((root / d / name for d in ("usr/games", "usr/bin") if (root / d / name).is_file()), None)
    if program is None:
        return None
    described = option_tags(secs.get("OPTIONS", []))
    synopsis = set(OPTION.findall(unescape("\n".join(secs.get("SYNOPSIS", [])))))
    taken = usage_options(program) | {"--version", "--help"}
    for o in sorted(described - taken):
        fault(f"{page.name}: describes {o}, which {name} does not take")
    for o in sorted(synopsis - described):
        fault(f"{page.name}: its synopsis has {o}, which OPTIONS does not describe")
    for o in sorted((taken - {"--help"}) - described):
        fault(f"{page.name}: {name} takes {o}, which the page does not describe")
    return described


def readme_section(readme, title):
    text = readme.read_text()
    start = text.index(f"## {title}\n")
    end = text.find("\n## ", start + 1)
    return text[start:end if end >= 0 else len(text)]


def main():
    root, version = Path(sys.argv[1]), sys.argv[2]
    pages = sorted((root / "usr/share/man").glob("man*/*.gz"))
    if not pages:
        fault("the package has no man pages")
    described = {p.name.split(".")[0]: check_page(root, p, version) for p in pages}
    for d in ("usr/games", "usr/bin"):
        for program in sorted((root / d).glob("*")):
            if program.name not in described:
                fault(f"/{d}/{program.name} has no man page")

    if len(sys.argv) > 3:
        said = set(OPTION.findall(readme_section(Path(sys.argv[3]), "The headless host")))
        page = (described.get("plumpedal-headless") or set()) - {"--version", "--help"}
        if not page:
            fault("the package has no plumpedal-headless(6) to agree with README.md")
        for o in sorted(said ^ page if page else ()):
            where = "README.md's headless host section" if o in said else "plumpedal-headless(6)"
            fault(f"{o} is only in {where}")

    metainfo = list((root / "usr/share/metainfo").glob("*.metainfo.xml"))
    for m in metainfo:
        release = re.search(r'<release\s+version="([^"]+)"', m.read_text())
        if not release or release.group(1) != version:
            fault(f"{m.name}: the newest release is {release and release.group(1)}, not {version}")
    changelog = root / "usr/share/doc/plumpedal/changelog.gz"
    first = gzip.decompress(changelog.read_bytes()).decode().split("\n", 1)[0] if changelog.exists() else ""
    if not first.startswith(f"plumpedal ({version})"):
        fault(f"the change log starts with {first!r}, not plumpedal ({version})")

    for f in faults:
        print(f"package docs: {f}")
    if faults:
        return 1
    print(f"package docs: {len(pages)} man pages name only programs the package has, with their options; "
          f"all say {version}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
