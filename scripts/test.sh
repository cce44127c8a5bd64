#!/usr/bin/env bash
# Installs what is missing, builds, and runs the whole test suite:
#   1. the normal build: every test (unit, gui, e2e);
#   2. a build with AddressSanitizer + UndefinedBehaviorSanitizer: the non-GUI tests.
# Both build with warnings as errors (OSTREL_WERROR). Extra arguments go to both ctest
# runs (e.g. -R test_core). OSTREL_SKIP_SANITIZE=1 skips step 2.
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
bash "$ROOT/scripts/deps.sh"
JOBS="${JOBS:-$(nproc)}"
export JOBS
export QT_QPA_PLATFORM=offscreen

BUILD="${BUILD_DIR:-$ROOT/build}"
"$ROOT/scripts/build.sh" "$BUILD" -DOSTREL_BUILD_TESTS=ON -DOSTREL_BUILD_BENCH=ON -DOSTREL_WERROR=ON
status=0
(cd "$BUILD" && ctest --output-on-failure -j "$JOBS" "$@") || status=1

if [[ "${OSTREL_SKIP_SANITIZE:-0}" != 1 ]]; then
  SAN="${SAN_BUILD_DIR:-$ROOT/build-asan}"
  "$ROOT/scripts/build.sh" "$SAN" -DOSTREL_BUILD_TESTS=ON -DOSTREL_WERROR=ON -DOSTREL_SANITIZE=ON \
      -DOSTREL_BUILD_GUI_TESTS=OFF -DCMAKE_BUILD_TYPE=Debug
  export ASAN_OPTIONS="abort_on_error=0:halt_on_error=1:detect_leaks=1:strict_string_checks=1"
  export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
  export LSAN_OPTIONS="suppressions=$ROOT/scripts/lsan.supp"
  echo "== sanitizer run (ASan + UBSan), non-GUI tests =="
  (cd "$SAN" && ctest --output-on-failure -j "$JOBS" -L unit "$@") || status=1
fi
exit $status
