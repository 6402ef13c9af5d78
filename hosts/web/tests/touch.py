"""A phone in headless Chromium: its screen (390 x 844 at scale 3, or on its
side) with touch and no mouse, fingers on the page's elements, and a game
steered by touch alone. Used by the phone test and the browser benchmark.

Every wait here is for what the page shows (a phase, a retrace), with a
deadline."""

import time

RECT = ("(() => { const r = document.querySelector(%r).getBoundingClientRect();"
        " return [r.left, r.top, r.right, r.bottom]; })()")
KEY = "[data-key=%s]"


def phone(browser, width=390, height=844):
    browser.send("Emulation.setDeviceMetricsOverride", width=width, height=height, deviceScaleFactor=3, mobile=True)
    browser.send("Emulation.setTouchEmulationEnabled", enabled=True, maxTouchPoints=5)


def no_phone(browser):
    browser.send("Emulation.setTouchEmulationEnabled", enabled=False)
    browser.send("Emulation.clearDeviceMetricsOverride")


def fingers(browser, *selectors, kind=None):
    """Fingers on the centres of these elements, the first finger first
    (none: every finger lifted). `kind`: the event's type, else a start."""
    points = []
    for i, selector in enumerate(selectors):
        left, top, right, bottom = browser.evaluate(RECT % selector)
        points.append({"x": (left + right) / 2, "y": (top + bottom) / 2, "id": i})
    browser.send("Input.dispatchTouchEvent", type=kind or ("touchStart" if points else "touchEnd"), touchPoints=points)


def retrace(browser):
    return browser.evaluate("plumpedal.state.retrace")


def play_on(browser, retraces, timeout=30):
    """Waits until the game has run `retraces` more retraces (it may end first)."""
    target = retrace(browser) + retraces
    browser.wait_for("plumpedal.state.retrace >= %d || plumpedal.state.phase !== 'running'" % target, timeout,
                     "retrace %d" % target)


def tap(browser, selector, held=3):
    """A finger on the element and off again, held `held` retraces: long
    enough for the game to see the key down."""
    fingers(browser, selector)
    play_on(browser, held)
    fingers(browser)


def tap_key(browser, code, held=3):
    tap(browser, KEY % code, held)


def start_by_touch(browser, url):
    """The page on the phone, and the game started by a touch."""
    browser.navigate(url)
    browser.wait_for("window.plumpedal && plumpedal.state.phase === 'ready'", 30, "the page on a phone")
    tap(browser, "#start-button", held=0)
    browser.wait_for("plumpedal.state.phase === 'running' && plumpedal.state.presents > 0", 10, "the game")


def to_first_level(browser):
    """From the start by touch alone: the start-up screen left, the menu's
    first entry (a game), the difficulty, and the first level under way."""
    browser.wait_for("plumpedal.state.retrace >= 600", 30, "the start-up screen's end")
    tap_key(browser, "Enter")
    browser.wait_for("plumpedal.state.retrace >= 690", 30, "the menu")
    tap_key(browser, "Enter")
    play_on(browser, 30)
    tap_key(browser, "Enter")  # the difficulty
    play_on(browser, 400)


# Steering by touch, a step each: the fingers held for the step.
STEERING = [("ArrowRight",), ("ArrowRight", "ControlLeft"), ("ArrowRight",), (), ("ArrowLeft",),
            ("ArrowLeft", "ControlLeft"), ("ArrowLeft",), ()]


def steer(browser, seconds, step=0.35):
    """The game steered by touch alone for `seconds`: right, a jump held
    with it, left, and the same again, a change of fingers every `step`
    seconds (a paced loop: each step waits for the clock, not for a fixed
    time). The number of fingers put down."""
    touches, held, k = 0, (), 0
    start = time.time()
    while time.time() - start < seconds:
        want = STEERING[k % len(STEERING)]
        k += 1
        if want[:len(held)] != held or not want:
            fingers(browser)  # the fingers that move on are lifted first
            held = ()
        if want:
            fingers(browser, *[KEY % c for c in want], kind="touchStart")
            touches += len(want) - len(held)
        held = want
        due = start + k * step
        while time.time() < due:
            time.sleep(min(0.02, max(0, due - time.time())))
    fingers(browser)
    return touches
