#!/usr/bin/env bash
# A Slurm cluster of one node on localhost, all of it in one folder, for the test that submits a
# corpus run to it as a user would:
#   one_node_slurm.sh start DIR CTLD_PORT SLURMD_PORT   munged, slurmctld and slurmd; returns once
#                                                       the node is idle (DIR/slurm.conf is the
#                                                       cluster's: point SLURM_CONF at it)
#   one_node_slurm.sh stop DIR                          stops every daemon started in DIR
# Needs root (the daemons run as root, as the jobs do) and Debian's slurm-wlm and munge. Only the
# processes named by DIR's pid files are ever signalled. A start that fails prints the daemons'
# logs and stops what it started.
set -euo pipefail

readonly kStartSeconds=60

usage() { echo "usage: $0 start DIR CTLD_PORT SLURMD_PORT | stop DIR" >&2; exit 2; }

# The pid in FILE when that process is still the daemon NAME (a pid file left behind may name a
# process that has nothing to do with us).
daemon_pid() {
  local file=$1 name=$2 pid
  [ -f "${file}" ] || return 1
  pid=$(tr -dc '0-9' < "${file}")
  [ -n "${pid}" ] && [ -r "/proc/${pid}/cmdline" ] || return 1
  # Its program: the first NUL-ended word of its command line (read without a pipe, whose early
  # end would be a SIGPIPE failure under pipefail).
  local program=""
  IFS= read -r -d '' program < "/proc/${pid}/cmdline" || [ -n "${program}" ] || return 1
  [ "$(basename -- "${program}")" = "${name}" ] || return 1
  echo "${pid}"
}

# SIGTERM to every daemon at once (each takes a second or two to shut down), SIGKILL to any still
# there after 5 s; returns once all are gone.
stop_all() {
  local dir=$1 pids=() pid daemon i
  # Jobs first, so that no job outlives its slurmd.
  if [ -f "${dir}/slurm.conf" ] && daemon_pid "${dir}/slurmctld.pid" slurmctld >/dev/null; then
    SLURM_CONF="${dir}/slurm.conf" timeout 5 scancel --quiet --full --user=root 2>/dev/null || true
  fi
  for daemon in slurmd slurmctld munged; do
    pid=$(daemon_pid "${dir}/${daemon}.pid" "${daemon}") && pids+=("${pid}")
  done
  [ ${#pids[@]} -gt 0 ] || return 0
  kill -TERM "${pids[@]}" 2>/dev/null || true
  for signal in KILL none; do
    for i in $(seq 1 100); do
      alive=()
      for pid in "${pids[@]}"; do [ -d "/proc/${pid}" ] && alive+=("${pid}"); done
      [ ${#alive[@]} -gt 0 ] || return 0
      sleep 0.05
    done
    [ "${signal}" = KILL ] && kill -KILL "${alive[@]}" 2>/dev/null || true
  done
  echo "one_node_slurm: pids ${alive[*]} did not stop" >&2
  return 1
}

show_logs() {
  local dir=$1 log
  for log in munged.log slurmctld.log slurmd.log; do
    [ -f "${dir}/${log}" ] || continue
    echo "----- ${dir}/${log} (last 40 lines)" >&2
    tail -n 40 "${dir}/${log}" >&2
  done
}

fail_start() {
  echo "one_node_slurm: $1" >&2
  show_logs "${dir}"
  stop_all "${dir}" || true
  exit 1
}

# A daemon that wrote its pid file and is gone has failed (a port taken, a bad setting): said at
# once, not after the deadline.
check_alive() {
  local daemon
  for daemon in munged slurmctld slurmd; do
    [ -s "${dir}/${daemon}.pid" ] || continue
    daemon_pid "${dir}/${daemon}.pid" "${daemon}" >/dev/null || fail_start "${daemon} exited"
  done
}

# Polls COMMAND every 0.1 s until it succeeds, a daemon dies or the start's deadline passes.
wait_for() {
  local what=$1
  shift
  while ! "$@" >/dev/null 2>&1; do
    check_alive
    [ "$(date +%s)" -lt "${deadline}" ] || fail_start "${what} within ${kStartSeconds} s"
    sleep 0.1
  done
}

node_idle() {
  local state
  state=$(SLURM_CONF="${dir}/slurm.conf" sinfo --noheader --nodes="${node}" --format=%T 2>/dev/null) || return 1
  [ "${state}" = idle ]
}

start() {
  for tool in munged mungekey slurmctld slurmd sinfo scancel; do
    command -v "${tool}" >/dev/null || { echo "one_node_slurm: ${tool} is not installed" >&2; exit 1; }
  done
  deadline=$(( $(date +%s) + kStartSeconds ))
  node=$(hostname -s)
  mkdir -p "${dir}/state" "${dir}/spool"
  chmod 0755 "${dir}"  # munged wants its socket's folder searchable by all; the key is 0400

  # A key of our own: the machine's munge, if one runs, never sees this cluster's credentials.
  mungekey --create --keyfile="${dir}/munge.key" --force
  chmod 0400 "${dir}/munge.key"
  munged --force --key-file="${dir}/munge.key" --socket="${dir}/munge.socket" \
         --pid-file="${dir}/munged.pid" --log-file="${dir}/munged.log" --seed-file="${dir}/munged.seed" \
    || fail_start "munged did not start"
  wait_for "munged did not write its pid file" daemon_pid "${dir}/munged.pid" munged
  wait_for "munged's socket did not appear" test -S "${dir}/munge.socket"

  cat > "${dir}/slurm.conf" <<EOF
ClusterName=peltatest
SlurmctldHost=${node}(127.0.0.1)
SlurmctldPort=${ctld_port}
SlurmdPort=${slurmd_port}
SlurmUser=root
SlurmdUser=root
AuthType=auth/munge
CredType=cred/munge
AuthInfo=socket=${dir}/munge.socket
ProctrackType=proctrack/linuxproc
TaskPlugin=task/none
SelectType=select/cons_tres
SelectTypeParameters=CR_CPU
SchedulerType=sched/builtin
# The scheduler looks at pending jobs every 0.1 s instead of 2 s: a job array of a few tasks and
# its dependent job start within moments.
SchedulerParameters=sched_min_interval=100000,batch_sched_delay=0
MailProg=/bin/true
MpiDefault=none
JobAcctGatherType=jobacct_gather/none
AccountingStorageType=accounting_storage/none
JobCompType=jobcomp/none
ReturnToService=2
StateSaveLocation=${dir}/state
SlurmdSpoolDir=${dir}/spool
SlurmctldPidFile=${dir}/slurmctld.pid
SlurmdPidFile=${dir}/slurmd.pid
SlurmctldLogFile=${dir}/slurmctld.log
SlurmdLogFile=${dir}/slurmd.log
SlurmctldDebug=info
SlurmdDebug=info
MinJobAge=600
NodeName=${node} NodeAddr=127.0.0.1 CPUs=2 State=UNKNOWN
PartitionName=test Nodes=${node} Default=YES MaxTime=INFINITE State=UP
EOF
  export SLURM_CONF="${dir}/slurm.conf"
  # -i: no state of an earlier cluster to recover (the folder is new).
  slurmctld -i || fail_start "slurmctld did not start"
  wait_for "slurmctld did not write its pid file" daemon_pid "${dir}/slurmctld.pid" slurmctld
  slurmd || fail_start "slurmd did not start"
  wait_for "slurmd did not write its pid file" daemon_pid "${dir}/slurmd.pid" slurmd
  wait_for "node ${node} was not idle" node_idle
}

[ $# -ge 2 ] || usage
command=$1
dir=$2
case "${command}" in
  start)
    [ $# -eq 4 ] || usage
    [ "$(id -u)" -eq 0 ] || { echo "one_node_slurm: the daemons need root" >&2; exit 1; }
    ctld_port=$3
    slurmd_port=$4
    start
    ;;
  stop)
    [ $# -eq 2 ] || usage
    stop_all "${dir}"
    ;;
  *) usage ;;
esac
