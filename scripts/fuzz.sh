#!/usr/bin/env bash
# Builds the libFuzzer targets (clang, AddressSanitizer + UndefinedBehaviorSanitizer) and runs each
# for a bounded time on a scratch copy of its seed corpus, two at a time on a 2-core machine.
#   scripts/fuzz.sh [seconds per target, default 60] [target ...]
# A crash, a sanitizer report, a leak, a timeout or running out of memory fails the run; the
# input that caused it is kept in build/fuzz/findings/<target>/ for a regression test.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds="${1:-60}"
shift || true

cmake --preset fuzz >/dev/null
cmake --build --preset fuzz

targets=("$@")
if [ ${#targets[@]} -eq 0 ]; then
  mapfile -t targets < <(grep -v '^$' build/fuzz/fuzzers.txt)
fi
[ ${#targets[@]} -gt 0 ] || { echo "fuzz: no targets built" >&2; exit 1; }

work=build/fuzz/run
rm -rf "${work}"
mkdir -p "${work}" build/fuzz/findings

run_one() {
  local target="$1" seconds="$2" work="$3"
  local corpus="${work}/${target}/corpus" findings="build/fuzz/findings/${target}"
  mkdir -p "${corpus}" "${findings}"
  [ -d "fuzz/corpus/${target}" ] && cp -r "fuzz/corpus/${target}/." "${corpus}/"
  local log="${work}/${target}.log"
  if ASAN_OPTIONS="detect_leaks=1:allocator_may_return_null=1" \
     UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1" \
     "build/fuzz/bin/${target}" -max_total_time="${seconds}" -timeout=20 -rss_limit_mb=2048 \
       -print_final_stats=1 -artifact_prefix="${findings}/" "${corpus}" \
       >"${log}" 2>&1; then
    echo "fuzz: ${target}: $(grep -E '^stat::number_of_executed_units' "${log}" | awk '{print $2}') runs," \
         "$(grep -oE 'cov: [0-9]+ ft: [0-9]+' "${log}" | tail -1), no finding"
  else
    echo "fuzz: ${target}: FAILED (input kept in ${findings}/)"
    # The sanitizer's report (where and what), then how libFuzzer ended.
    sed -n '/ERROR: /,/^SUMMARY: /p' "${log}" | head -80
    tail -15 "${log}"
    return 1
  fi
}
export -f run_one

printf '%s\n' "${targets[@]}" |
  xargs -P 2 -I{} bash -c 'run_one "$@"' _ {} "${seconds}" "${work}"
