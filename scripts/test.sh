#!/usr/bin/env bash
# Set-up, then every check CI runs:
#   - the whole test suite in the release build, under AddressSanitizer with
#     UndefinedBehaviorSanitizer, and under ThreadSanitizer;
#   - the libFuzzer targets, each for a bounded time (FUZZ_SECONDS, default 60);
#   - the aarch64 cross build, its unit and integration suites under qemu user-mode emulation.
# scripts/test.sh [stage ...] runs only the stages named (release asan tsan fuzz aarch64).
set -euo pipefail
cd "$(dirname "$0")/.."

stages=("$@")
[ ${#stages[@]} -gt 0 ] || stages=(release asan tsan fuzz aarch64)

groups=()
for stage in "${stages[@]}"; do
  case "${stage}" in
    fuzz|aarch64) groups+=("${stage}") ;;
  esac
done
./scripts/setup.sh "${groups[@]}"

elapsed() { echo "=== $1: done in $(( $(date +%s) - $2 )) s"; }

for stage in "${stages[@]}"; do
  start=$(date +%s)
  case "${stage}" in
    release|asan|tsan|aarch64)
      echo "=== ${stage}: configure and build"
      cmake --preset "${stage}" >/dev/null
      cmake --build --preset "${stage}"
      echo "=== ${stage}: tests"
      ctest --preset "${stage}" -j2 --timeout 900
      ;;
    fuzz)
      echo "=== fuzz: build and run every target"
      ./scripts/fuzz.sh "${FUZZ_SECONDS:-60}"
      ;;
    *) echo "unknown stage ${stage} (release asan tsan fuzz aarch64)" >&2; exit 2 ;;
  esac
  elapsed "${stage}" "${start}"
done
