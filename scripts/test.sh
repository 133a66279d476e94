#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test.
#   scripts/test.sh                   the ordinary build, in ./build
#   scripts/test.sh --sanitize        the whole program and its tests under
#                                     AddressSanitizer and UndefinedBehaviorSanitizer,
#                                     in ./build-sanitize; any report fails the test
#   scripts/test.sh --sanitize core   the same for the tests labelled "core" only
#                                     (the libraries without the main window or the
#                                     web engine): only what they need is built
# Arguments after these go to ctest (e.g. -R tst_pop3). BRUNAVELO_WERROR=ON in
# the environment builds the program's own code with warnings as errors.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
sanitize=0 label=""
if [ "${1:-}" = --sanitize ]; then
  sanitize=1; shift
  if [ "${1:-}" = core ]; then label=core; shift; fi
fi
"$root/scripts/install-deps.sh"
if [ "$sanitize" = 1 ]; then
  export BUILD_DIR="${BUILD_DIR:-$root/build-sanitize}"
  if [ -n "$label" ]; then
    # The test list is known once configured; build only those tests.
    cmake -S "$root" -B "$BUILD_DIR" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBRUNAVELO_SANITIZE=ON >/dev/null
    export BUILD_TARGETS
    BUILD_TARGETS=$(cd "$BUILD_DIR" && ctest -N -L "$label" | awk '/Test +#/ {print $3}' | tr '\n' ' ')
    set -- -L "$label" "$@"
    # These tests need no Qt function named in a suppression: the quick
    # stack walk is enough, and the recogniser's many allocations stay quick.
    export ASAN_OPTIONS_EXTRA="fast_unwind_on_malloc=1:${ASAN_OPTIONS_EXTRA:-}"
  fi
  "$root/scripts/build.sh" -DBRUNAVELO_SANITIZE=ON -DBRUNAVELO_TESTS=ON
  . "$root/scripts/sanitize/options.sh"
else
  # BRUNAVELO_WERROR=ON (as CI sets it): a warning in our own code fails the build.
  "$root/scripts/build.sh" -DBRUNAVELO_TESTS=ON -DBRUNAVELO_WERROR="${BRUNAVELO_WERROR:-OFF}"
fi
# The user's locale (a decimal comma, Spanish names) unless the caller chose
# one: scripts/test.sh runs under es_ES.UTF-8, the sanitizer run under C.
if [ -z "${LC_ALL:-}" ]; then
  if [ "$sanitize" = 1 ]; then export LC_ALL=C; else export LC_ALL=es_ES.UTF-8 LANG=es_ES.UTF-8; fi
fi
cd "${BUILD_DIR:-$root/build}"
ctest --output-on-failure -j2 --timeout 600 "$@"
