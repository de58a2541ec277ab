#!/usr/bin/env bash
# A corpus run spread over a Slurm cluster: a job array of N shards, then one job that merges them.
#
#   scripts/slurm-corpus.sh [--wait] [--sbatch OPTION]... CORPUS OUT N [RUN_OPTION]...
#
#   task K of the array:  pelta-host run CORPUS --shard K/N --out OUT/shard-K [RUN_OPTION]...
#   then, once every task has ended (afterany: a shard whose captures differ from golden exits 1):
#                         pelta-host merge OUT/shard-1 ... OUT/shard-N --out OUT/merged --report
#
# OUT/merged is what one `pelta-host run CORPUS --out OUT/merged [RUN_OPTION]...` writes, and its
# report.html; OUT/logs/ holds each job's output (shard-K.out, merge.out). RUN_OPTIONs are run's
# own (--jobs, --compare DIR, --tolerance T, ...); --out and --shard are the script's. Every job
# runs in the folder the script was started in, so relative paths mean the same to the jobs (the
# cluster's nodes must see these folders at the same paths, as they see the pelta-host build).
#
#   --wait            wait for the merge job and exit with its exit code (that of the whole run)
#   --sbatch OPTION   give sbatch this option for both submissions (--partition=..., --time=...,
#                     --cpus-per-task=...; one option per --sbatch, as one word)
#
# pelta-host is $PELTA_HOST when set, else the release build beside this script
# (build/release/bin/pelta-host), else the one on PATH. Prints the two job ids.
set -euo pipefail

usage() {
  sed -n '3,5p' "$0" | sed 's/^# \{0,1\}//' >&2
  exit 2
}

fail() {
  echo "slurm-corpus: $*" >&2
  exit 2
}

# The jobs themselves: sbatch runs a copy of this script with these first arguments.
if [ "${1:-}" = "--job" ]; then
  [ $# -ge 6 ] || fail "--job: missing arguments"
  role=$2 pelta=$3 corpus=$4 out=$5 count=$6
  shift 6
  case "${role}" in
    shard)
      index=${SLURM_ARRAY_TASK_ID:?"a shard job runs as a task of a job array"}
      exec "${pelta}" run "${corpus}" --shard "${index}/${count}" --out "${out}/shard-${index}" "$@"
      ;;
    merge)
      shards=()
      for ((k = 1; k <= count; ++k)); do shards+=("${out}/shard-${k}"); done
      exec "${pelta}" merge "${shards[@]}" --out "${out}/merged" --report
      ;;
    *) fail "--job: unknown role ${role}" ;;
  esac
fi

wait_for_merge=0
sbatch_options=()
while [ $# -gt 0 ]; do
  case "$1" in
    --wait) wait_for_merge=1; shift ;;
    --sbatch)
      [ $# -ge 2 ] || fail "--sbatch needs an option for sbatch"
      sbatch_options+=("$2")
      shift 2
      ;;
    --sbatch=*) sbatch_options+=("${1#--sbatch=}"); shift ;;
    -h|--help) usage ;;
    --) shift; break ;;
    -*) fail "unknown option $1 (before CORPUS: --wait, --sbatch OPTION)" ;;
    *) break ;;
  esac
done
[ $# -ge 3 ] || usage
corpus=$1 out=$2 count=$3
shift 3
run_options=("$@")

# sbatch drops the backslashes of the arguments it hands the job, and a newline would end a line
# of the job script: such a path would reach the jobs as another one.
newline=$'\n'
for named in CORPUS:"${corpus}" OUT:"${out}"; do
  case "${named#*:}" in
    *\\*|*"${newline}"*) fail "${named%%:*} holds a backslash or a newline, which sbatch would not hand the jobs as they are" ;;
  esac
done
[ -e "${corpus}" ] || fail "${corpus}: no such corpus folder or capture file"
[ -n "${out}" ] || fail "OUT is empty"
[[ "${count}" =~ ^[1-9][0-9]{0,4}$ ]] && [ "${count}" -le 10000 ] || fail "N must be a whole number from 1 to 10000, not \"${count}\""
for option in "${run_options[@]}"; do
  case "${option}" in
    --out|--out=*|--shard|--shard=*) fail "${option}: the script gives each job its own --out and --shard" ;;
  esac
done

script_dir=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
if [ -n "${PELTA_HOST:-}" ]; then
  pelta=${PELTA_HOST}
elif [ -x "${script_dir}/../build/release/bin/pelta-host" ]; then
  pelta="${script_dir}/../build/release/bin/pelta-host"
else
  pelta=$(command -v pelta-host) || fail "no pelta-host: set PELTA_HOST, or build the release preset"
fi
[ -x "${pelta}" ] || fail "${pelta}: not an executable pelta-host"
# The jobs run elsewhere and later: an absolute path, the same on every node.
pelta=$(cd "$(dirname "${pelta}")" && pwd)/$(basename "${pelta}")
command -v sbatch >/dev/null || fail "sbatch is not on PATH (is this a Slurm submit host?)"

mkdir -p "${out}/logs"
# sbatch expands %-patterns in file names: a % of the path itself is doubled.
logs=${out}/logs
logs=${logs//%/%%}

# --parsable prints "jobid" or "jobid;cluster".
submit() {
  local id
  id=$(sbatch --parsable --chdir="${PWD}" "${sbatch_options[@]}" "$@") || fail "sbatch refused the job"
  echo "${id%%;*}"
}

array_id=$(submit --array="1-${count}" --job-name=pelta-shards --output="${logs}/shard-%a.out" \
  "${script_dir}/slurm-corpus.sh" --job shard "${pelta}" "${corpus}" "${out}" "${count}" "${run_options[@]}")
merge_id=$(submit --dependency="afterany:${array_id}" --job-name=pelta-merge --output="${logs}/merge.out" \
  "${script_dir}/slurm-corpus.sh" --job merge "${pelta}" "${corpus}" "${out}" "${count}")
echo "shards: job array ${array_id} (${count} tasks), logs in ${out}/logs/shard-K.out"
echo "merge: job ${merge_id}, results in ${out}/merged (report.html), log in ${out}/logs/merge.out"

[ "${wait_for_merge}" -eq 1 ] || exit 0
# Asked every second (sbatch --wait asks ever more rarely, up to every ten seconds).
while :; do
  info=$(scontrol show job --oneliner "${merge_id}" 2>/dev/null) || fail "job ${merge_id} is no longer known to Slurm"
  state=$(sed -n 's/.*JobState=\([A-Z_]*\).*/\1/p' <<<"${info}")
  case "${state}" in
    PENDING|CONFIGURING|RUNNING|COMPLETING|SUSPENDED|REQUEUED|RESIZING) sleep 1 ;;
    "") fail "cannot read the state of job ${merge_id} from scontrol" ;;
    *) break ;;
  esac
done
# Only a merge that ran to its end has an exit code that is the run's; one cancelled, preempted,
# timed out or lost with its node (ExitCode often 0:0 then) has none.
case "${state}" in
  COMPLETED|FAILED) ;;
  *) echo "merge: ${state}, ended without running to its end"; exit 2 ;;
esac
code=$(sed -n 's/.* ExitCode=\([0-9]*\):\([0-9]*\).*/\1 \2/p' <<<"${info}")
read -r status signal <<<"${code:-2 0}"
echo "merge: ${state}, exit ${status}"
[ "${signal}" -eq 0 ] || exit $((128 + signal))
exit "${status}"
