#!/usr/bin/env bash
# Every program says its name and the build's one version, and exits 0.
#   check_versions.sh VERSION PROGRAM...
set -euo pipefail
version=$1
shift
for program in "$@"; do
  said=$("$program" --version)
  expected="$(basename "$program") $version"
  [ "$said" = "$expected" ] || { echo "$program --version said \"$said\", not \"$expected\""; exit 1; }
done
echo "all say $version"
