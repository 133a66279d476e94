#!/usr/bin/env bash
# Configures and builds into ./build (Release with debug info). Arguments go
# to cmake's configure step (e.g. -DBRUNAVELO_SANITIZE=ON).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build="${BUILD_DIR:-$root/build}"
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo "$@" >/dev/null
cmake --build "$build" -j"$(nproc)"
