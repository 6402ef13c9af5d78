#!/usr/bin/env python3
"""Every program's --help gives its usage and then its table of options,
and the two name the same options: the usage is written by hand, the list
is the table the program reads its command line by (and the man pages'
check takes its options from --help).

    check_help.py PROGRAM...
"""
import re
import subprocess
import sys

OPTION = re.compile(r"--[a-z][a-z-]*")
# Said by every program, in its list; the usage need not spell them out.
EVERYWHERE = {"--help", "--version"}


def check(program):
    run = subprocess.run([program, "--help"], capture_output=True, text=True, timeout=30)
    if run.returncode != 0:
        return [f"exits {run.returncode}: {run.stderr.strip()[:200]}"]
    if not run.stdout.startswith("usage:"):
        return [f"its --help does not start with its usage: {run.stdout[:200]!r}"]
    usage, found, table = run.stdout.partition("\noptions:\n")
    if not found:
        return ["its --help lists no options"]
    rows = [line.split()[0] for line in table.splitlines() if line.strip()]
    faults = [f"row {row!r} is not an option" for row in rows if not row.startswith("-")]
    faults += [f"lists {row} twice" for row in sorted({r for r in rows if rows.count(r) > 1})]
    listed = set(o for o in rows if OPTION.fullmatch(o))
    used = set(OPTION.findall(usage))
    faults += [f"its usage has {o}, which its table lacks" for o in sorted(used - listed)]
    faults += [f"its table has {o}, which its usage lacks" for o in sorted(listed - used - EVERYWHERE)]
    faults += [f"its table lacks {o}" for o in sorted(EVERYWHERE - listed)]
    return faults


def main():
    bad = 0
    for program in sys.argv[1:]:
        for fault in check(program):
            print(f"{program}: {fault}")
            bad += 1
    if not bad:
        print(f"{len(sys.argv) - 1} programs list the options their usage names")
    return 1 if bad else 0


if __name__ == "__main__":
    sys.exit(main())
