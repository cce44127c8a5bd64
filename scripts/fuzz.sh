#!/usr/bin/env bash
# Builds every libFuzzer target under fuzz/ (clang, ASan + UBSan) and runs them
# all at once, each for the given time with its seed corpus, then prints the
# executions and findings per target.
#   scripts/fuzz.sh [SECONDS] [BUILD_DIR]      (default 60 s, build-fuzz)
# FUZZ_NO_BUILD=1 skips the build; FUZZ_JOBS sets the build's parallelism (8).
# New inputs go to BUILD_DIR/fuzz-work/TARGET/corpus, findings to .../findings;
# the seed corpora in the repository stay as they are.
# A target's extra libFuzzer flags, one a line, live in fuzz/DIR/TARGET.options.
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
SECONDS_EACH="${1:-60}"
BUILD="${2:-$ROOT/build-fuzz}"
[[ "$BUILD" = /* ]] || BUILD="$PWD/$BUILD"

if [[ "${FUZZ_NO_BUILD:-0}" != 1 ]]; then
  CC=clang CXX=clang++ cmake -S "$ROOT" -B "$BUILD" -G Ninja -DOSTREL_BUILD_FUZZ=ON \
      -DOSTREL_SANITIZE=ON -DOSTREL_BUILD_TESTS=OFF -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
  cmake --build "$BUILD" -j "${FUZZ_JOBS:-8}"
fi

WORK="$BUILD/fuzz-work"
mkdir -p "$WORK"
# The peer-based targets make a temporary installation per process; keep it in memory.
if [[ -d /dev/shm && -w /dev/shm ]]; then
  export TMPDIR="$(mktemp -d /dev/shm/ostrel-fuzz.XXXXXX)"
  trap 'rm -rf "$TMPDIR"' EXIT
fi
export ASAN_OPTIONS="${ASAN_OPTIONS:-abort_on_error=1:detect_leaks=1}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}"
export QT_QPA_PLATFORM=offscreen

targets=()
pids=()
for dir in "$ROOT"/fuzz/*/; do
  dir="${dir%/}"
  sub="$(basename "$dir")"
  [[ -f "$dir/CMakeLists.txt" ]] || continue
  for exe in "$BUILD/fuzz/$sub"/fuzz_*; do
    [[ -x "$exe" && -f "$exe" ]] || continue
    name="$(basename "$exe")"
    seeds="$dir/corpus/${name#fuzz_}"
    [[ -d "$seeds" ]] || seeds="$dir/corpus"
    out="$WORK/$name"
    mkdir -p "$out/corpus" "$out/findings"
    flags=()
    if [[ -f "$dir/$name.options" ]]; then
      while read -r line; do
        [[ -z "$line" || "$line" = \#* ]] || flags+=("$line")
      done <"$dir/$name.options"
    fi
    echo "== $name: ${SECONDS_EACH} s, seeds $seeds ${flags[*]:-}"
    (cd "$out" && exec "$exe" -max_total_time="$SECONDS_EACH" -timeout=25 -print_final_stats=1 \
        -artifact_prefix="$out/findings/" "${flags[@]}" "$out/corpus" "$seeds" >"$out/log" 2>&1) &
    pids+=($!)
    targets+=("$name")
  done
done
if [[ ${#targets[@]} -eq 0 ]]; then
  echo "no fuzz targets built under $BUILD/fuzz" >&2
  exit 1
fi

status=0
for i in "${!targets[@]}"; do
  wait "${pids[$i]}" || true
done
printf '\n%-20s %14s %10s %8s %9s  %s\n' target executions exec/s cov corpus findings
for name in "${targets[@]}"; do
  out="$WORK/$name"
  runs="$(grep -ao 'stat::number_of_executed_units: *[0-9]*' "$out/log" | tail -1 | grep -o '[0-9]*$' || true)"
  speed="$(grep -ao 'stat::average_exec_per_sec: *[0-9]*' "$out/log" | tail -1 | grep -o '[0-9]*$' || true)"
  cov="$(grep -ao 'cov: [0-9]*' "$out/log" | tail -1 | grep -o '[0-9]*$' || true)"
  corpus="$(find "$out/corpus" -type f | wc -l)"
  findings="$(find "$out/findings" -type f | wc -l)"
  printf '%-20s %14s %10s %8s %9s  %s\n' "$name" "${runs:-?}" "${speed:-?}" "${cov:-?}" "$corpus" "$findings"
  if [[ "$findings" != 0 ]]; then
    status=1
    find "$out/findings" -type f -printf '    %p\n'
    grep -a -m3 'ERROR\|SUMMARY\|failed\|differs\|changed\|does not' "$out/log" | sed 's/^/    /' || true
  fi
done
exit $status
