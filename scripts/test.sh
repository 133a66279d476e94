#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test.
#   scripts/test.sh              the ordinary build, in ./build
#   scripts/test.sh --sanitize   the whole program and its tests under
#                                AddressSanitizer and UndefinedBehaviorSanitizer,
#                                in ./build-sanitize; any report fails the test
# Arguments after these go to ctest (e.g. -R tst_pop3).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
sanitize=0
if [ "${1:-}" = --sanitize ]; then sanitize=1; shift; fi
"$root/scripts/install-deps.sh"
if [ "$sanitize" = 1 ]; then
  export BUILD_DIR="${BUILD_DIR:-$root/build-sanitize}"
  "$root/scripts/build.sh" -DBRUNAVELO_SANITIZE=ON
  . "$root/scripts/sanitize/options.sh"
else
  "$root/scripts/build.sh"
fi
cd "${BUILD_DIR:-$root/build}"
ctest --output-on-failure -j2 --timeout 600 "$@"
