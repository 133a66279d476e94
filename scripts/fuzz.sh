#!/usr/bin/env bash
# Builds the fuzz targets (clang, libFuzzer, AddressSanitizer and
# UndefinedBehaviorSanitizer) and runs them.
#   scripts/fuzz.sh                  every target, 60 seconds each
#   scripts/fuzz.sh TARGET [SECONDS] one target (tareas, pop3, ...), or "all"
# Each target first reads its committed corpus (fuzz/corpus/TARGET), then
# searches; what it learns goes to $FUZZ_DIR/corpus/TARGET, what it finds to
# $FUZZ_DIR/findings/TARGET. The exit code is 1 when a target found something.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build="${FUZZ_DIR:-$root/build-fuzz}"
target="${1:-all}"
seconds="${2:-60}"

"$root/scripts/install-deps.sh"
launcher=()
if command -v ccache >/dev/null; then launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache); fi
CC=clang-14 CXX=clang++-14 cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DBRUNAVELO_FUZZ=ON "${launcher[@]}" >/dev/null

if [ "$target" = all ]; then
  targets=()
  for d in "$root"/fuzz/corpus/*/; do targets+=("$(basename "$d")"); done
  cmake --build "$build" -j"$(nproc)" --target fuzz_all
else
  [ -d "$root/fuzz/corpus/$target" ] || { echo "no fuzz target '$target'"; exit 2; }
  targets=("$target")
  cmake --build "$build" -j"$(nproc)" --target "fuzz_$target"
fi

# Leaks are findings too; libFuzzer stops on the first problem of any kind.
export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1:allocator_may_return_null=1}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}"
export QT_QPA_PLATFORM=offscreen

found=0
for t in "${targets[@]}"; do
  work="$build/corpus/$t"
  findings="$build/findings/$t"
  mkdir -p "$work" "$findings"
  dict=()
  [ -f "$root/fuzz/$t.dict" ] && dict=(-dict="$root/fuzz/$t.dict")
  log="$build/fuzz-$t.log"
  echo "== $t: ${seconds} s"
  start=$(date +%s)
  if "$build/fuzz_$t" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 \
       -artifact_prefix="$findings/" "${dict[@]}" "$work" "$root/fuzz/corpus/$t" >"$log" 2>&1; then
    runs=$(awk '/stat::number_of_executed_units/ {print $2}' "$log")
    echo "   ran $(( $(date +%s) - start )) s, ${runs:-?} inputs, no finding; corpus $(ls "$work" | wc -l) inputs"
  else
    found=1
    echo "   FINDING after $(( $(date +%s) - start )) s:"
    grep -E 'ERROR|failed:|SUMMARY|Test unit written|deadly signal' "$log" | head -8 | sed 's/^/   /'
    echo "   log: $log"
  fi
done
exit $found
