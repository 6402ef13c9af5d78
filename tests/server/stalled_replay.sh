#!/bin/sh
# Stands in for plumpedal-headless in the reliability tests: says it has
# started (in its scratch folder, the working directory), then takes longer
# than any test waits, so that its verifier is killed in mid-replay.
: > started
exec sleep "${PLUMPEDAL_STALL:-30}"
