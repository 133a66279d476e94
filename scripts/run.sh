#!/usr/bin/env bash
# Installs what the program needs, builds the program alone (no tests, no
# benchmarks), and starts it.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/install-deps.sh" --program
"$root/scripts/build.sh" -DBRUNAVELO_TESTS=OFF
exec "${BUILD_DIR:-$root/build}/brunavelo"
