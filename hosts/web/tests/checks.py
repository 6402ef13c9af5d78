"""The page tests' bookkeeping: each check said as it is made, and a test
that failed one ends with exit status 1."""

import sys

failures = []


def check(condition, message):
    print(("ok   " if condition else "FAIL ") + message)
    if not condition:
        failures.append(message)
    return condition


def finish(test):
    if failures:
        print("%d check(s) failed" % len(failures))
        sys.exit(1)
    print("%s: every check passed" % test)
