#!/usr/bin/env bash
# A throwaway single-node Slurm cluster on this machine, for testing the
# cluster scripts: a private munge daemon and key, slurmctld and slurmd with a
# configuration written under DIR, no cgroups, nothing outside DIR touched.
#   local-cluster.sh start DIR   start it; clients then need SLURM_CONF=DIR/slurm.conf
#   local-cluster.sh stop DIR    stop every daemon started from DIR
# Exits 77 (the tests' "skipped") with the reason when the daemons cannot
# start here, for instance without root or without the slurm-wlm and munge
# packages.
set -euo pipefail

usage() { echo "usage: local-cluster.sh start|stop DIR" >&2; exit 2; }
(($# == 2)) || usage
action=$1
dir=$(mkdir -p "$2" && cd "$2" && pwd)
skip() { echo "local-cluster.sh: cannot start a Slurm cluster here: $*" >&2; exit 77; }

stop_all() {
  local pidfile
  for pidfile in "$dir/slurmd.pid" "$dir/slurmctld.pid" "$dir/munge/munged.pid"; do
    [[ -s $pidfile ]] || continue
    kill "$(cat "$pidfile" 2>/dev/null)" 2>/dev/null || true
  done
  # Wait for them to go, so that a following start finds the ports free.
  for _ in $(seq 50); do
    local alive=0
    for pidfile in "$dir/slurmd.pid" "$dir/slurmctld.pid" "$dir/munge/munged.pid"; do
      [[ -s $pidfile ]] && kill -0 "$(cat "$pidfile" 2>/dev/null)" 2>/dev/null && alive=1
    done
    ((alive)) || break
    sleep 0.1
  done
  rm -f "$dir/slurmd.pid" "$dir/slurmctld.pid" "$dir/munge/munged.pid"
}

case "$action" in
  stop) stop_all; exit 0 ;;
  start) ;;
  *) usage ;;
esac

[[ $(id -u) -eq 0 ]] || skip "the daemons run as root in this set-up; run as root"
for program in munged slurmctld slurmd sinfo sbatch; do
  command -v "$program" >/dev/null || skip "$program not found; install the packages slurm-wlm and munge"
done
stop_all

host=$(hostname -s)
cpus=$(nproc)
# Ports of their own, so a cluster already on this machine is left alone.
ctld_port=${MPPT_SLURMCTLD_PORT:-16817}
slurmd_port=${MPPT_SLURMD_PORT:-16818}

mkdir -p "$dir/munge" "$dir/state" "$dir/spool" "$dir/log"
chmod 755 "$dir"
chmod 711 "$dir/munge"
if [[ ! -s $dir/munge/munge.key ]]; then
  head -c 1024 /dev/urandom >"$dir/munge/munge.key"
  chmod 400 "$dir/munge/munge.key"
fi
munged --force --socket="$dir/munge/munge.socket" --key-file="$dir/munge/munge.key" \
  --log-file="$dir/log/munged.log" --pid-file="$dir/munge/munged.pid" --seed-file="$dir/munge/seed" ||
  skip "munged did not start; see $dir/log/munged.log"

cat >"$dir/slurm.conf" <<CONF
# Written by local-cluster.sh: one node, this machine, for tests.
ClusterName=mpptlocal
SlurmctldHost=$host
SlurmUser=root
SlurmdUser=root
AuthType=auth/munge
CredType=cred/munge
AuthInfo=socket=$dir/munge/munge.socket
SlurmctldPort=$ctld_port
SlurmdPort=$slurmd_port
StateSaveLocation=$dir/state
SlurmdSpoolDir=$dir/spool
SlurmctldPidFile=$dir/slurmctld.pid
SlurmdPidFile=$dir/slurmd.pid
SlurmctldLogFile=$dir/log/slurmctld.log
SlurmdLogFile=$dir/log/slurmd.log
# No cgroups: processes are tracked by their parent, tasks are not bound.
ProctrackType=proctrack/linuxproc
TaskPlugin=task/none
MpiDefault=none
# CPUs and memory are both consumable, and a small default memory per CPU
# lets the tasks of an array run side by side.
SelectType=select/cons_tres
SelectTypeParameters=CR_CPU_Memory
DefMemPerCPU=100
SchedulerType=sched/backfill
JobAcctGatherType=jobacct_gather/none
AccountingStorageType=accounting_storage/none
JobCompType=jobcomp/none
ReturnToService=2
SlurmctldTimeout=30
SlurmdTimeout=30
InactiveLimit=0
MinJobAge=300
KillWait=5
Waittime=0
NodeName=$host CPUs=$cpus RealMemory=$((cpus * 500)) State=UNKNOWN
PartitionName=local Nodes=$host Default=YES MaxTime=INFINITE State=UP
CONF

export SLURM_CONF="$dir/slurm.conf"
slurmctld -f "$SLURM_CONF" || { stop_all; skip "slurmctld did not start; see $dir/log/slurmctld.log"; }
slurmd -f "$SLURM_CONF" || { stop_all; skip "slurmd did not start; see $dir/log/slurmd.log"; }
for _ in $(seq 100); do
  if [[ $(sinfo -h -N -o '%t' 2>/dev/null) == idle* ]]; then
    echo "Slurm cluster up: node $host, $cpus CPUs; export SLURM_CONF=$SLURM_CONF"
    exit 0
  fi
  sleep 0.2
done
state=$(sinfo -h -N -o '%t %E' 2>&1 || true)
stop_all
skip "the node did not become idle within 20 s (state: ${state:-none}); see $dir/log/"
