#!/usr/bin/env bash
# Set-up, then every check CI runs:
#   - the whole test suite in the release build, under AddressSanitizer with
#     UndefinedBehaviorSanitizer, and under ThreadSanitizer;
#   - after the release suite, the bit-exact gain-map tests once more in a small build that
#     fuses every multiply-add it can (fpfast preset): exact code must not rest on the default;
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
      # fpfast builds for Haswell, the oldest x86-64 with fused multiply-add: elsewhere there is
      # nothing to fuse and its programs would not run.
      if [ "${stage}" = release ] && grep -qw fma /proc/cpuinfo && grep -qw avx2 /proc/cpuinfo; then
        echo "=== release: bit-exact tests with contraction forced on (fpfast)"
        cmake --preset fpfast >/dev/null
        cmake --build --preset fpfast
        ctest --preset fpfast -j2 --timeout 900
      elif [ "${stage}" = release ]; then
        echo "=== release: no FMA/AVX2 on this machine, fpfast check skipped"
      fi
      ;;
    fuzz)
      echo "=== fuzz: build and run every target"
      ./scripts/fuzz.sh "${FUZZ_SECONDS:-60}"
      ;;
    *) echo "unknown stage ${stage} (release asan tsan fuzz aarch64)" >&2; exit 2 ;;
  esac
  elapsed "${stage}" "${start}"
done
