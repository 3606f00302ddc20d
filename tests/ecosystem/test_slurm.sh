#!/usr/bin/env bash
# The README's Slurm job arrays on a real one-node cluster started here: munged, slurmctld and
# slurmd with a configuration of their own; 4 array tasks of shards of a batch, and 4 of the
# blocks of a matrix, each merged and set against one run.
# Arguments: source dir, build dir, cafit program.
set -uo pipefail
src=$1 build=$2
source "$src/tests/ecosystem/checks.sh"
[ "$(id -u)" -eq 0 ] || skip_test "the Slurm daemons are started as root"
for tool in munged munge unmunge slurmctld slurmd sbatch squeue sinfo; do
  command -v "$tool" >/dev/null ||
    { echo "FAIL: $tool is not installed (bash scripts/setup.sh test installs it)"; exit 1; }
done
python=/usr/bin/python3

d=$scratch/slurm
m=$scratch/munge
mkdir -p "$d/state" "$d/spool" "$m"
chmod 755 "$scratch"
host=$(hostname -s)

# Every daemon is stopped at the end by the pid it wrote, whatever happened.
stop_daemons() {
  local pidfile pid k
  for pidfile in "$d/slurmd.pid" "$d/slurmctld.pid" "$m/munged.pid"; do
    pid=$(cat "$pidfile" 2>/dev/null) || continue
    kill "$pid" 2>/dev/null || continue
    for k in $(seq 50); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
    kill -9 "$pid" 2>/dev/null
  done
  rm -rf "$scratch"
}
trap stop_daemons EXIT

# A daemon that does not come up fails the test with its own log.
daemon_failed() { # WHAT LOG
  echo "FAIL: $1"
  echo "--- $2"
  cat "$2" 2>/dev/null
  exit 1
}
# wait_for SECONDS COMMAND...: true once the command succeeds, false after SECONDS.
wait_for() {
  local deadline=$((SECONDS + $1))
  shift
  until "$@" >/dev/null 2>&1; do
    [ "$SECONDS" -lt "$deadline" ] || return 1
    sleep 0.2
  done
}

# --- munge: its own key and socket, run as its user ------------------------------------------
dd if=/dev/urandom of="$m/munge.key" bs=1024 count=1 status=none
chown -R munge:munge "$m"
chmod 755 "$m"
chmod 400 "$m/munge.key"
runuser -u munge -- munged --socket="$m/munge.sock" --key-file="$m/munge.key" \
  --pid-file="$m/munged.pid" --log-file="$m/munged.log" --seed-file="$m/munged.seed" ||
  daemon_failed "munged did not start" "$m/munged.log"
wait_for 20 sh -c "munge -n -S '$m/munge.sock' | unmunge -S '$m/munge.sock'" ||
  daemon_failed "munged does not answer" "$m/munged.log"

# --- slurmctld and slurmd on two free ports ----------------------------------------------------
free_port() {
  local p
  for p in $(shuf -i 20000-60000 -n 50); do
    ss -Htan "sport = :$p" 2>/dev/null | grep -q . || { echo "$p"; return; }
  done
  return 1
}
ctld_port=$(free_port) && slurmd_port=$(free_port) || { echo "FAIL: no free port"; exit 1; }
[ "$ctld_port" != "$slurmd_port" ] || slurmd_port=$((ctld_port + 1))
conf=$d/slurm.conf
cat >"$conf" <<CONF
ClusterName=cafittest
SlurmctldHost=$host
SlurmUser=root
SlurmctldPort=$ctld_port
SlurmdPort=$slurmd_port
AuthType=auth/munge
AuthInfo=socket=$m/munge.sock
StateSaveLocation=$d/state
SlurmdSpoolDir=$d/spool
SlurmctldPidFile=$d/slurmctld.pid
SlurmdPidFile=$d/slurmd.pid
SlurmctldLogFile=$d/slurmctld.log
SlurmdLogFile=$d/slurmd.log
ProctrackType=proctrack/linuxproc
TaskPlugin=task/none
SelectType=select/cons_tres
SelectTypeParameters=CR_Core
ReturnToService=2
JobAcctGatherType=jobacct_gather/none
AccountingStorageType=accounting_storage/none
MpiDefault=none
NodeName=$host CPUs=$(nproc) RealMemory=1000 State=UNKNOWN
PartitionName=test Nodes=$host Default=YES MaxTime=10 State=UP
CONF
export SLURM_CONF=$conf
slurmctld -f "$conf" || daemon_failed "slurmctld did not start" "$d/slurmctld.log"
wait_for 30 scontrol ping || daemon_failed "slurmctld does not answer" "$d/slurmctld.log"
slurmd -f "$conf" || daemon_failed "slurmd did not start" "$d/slurmd.log"
wait_for 60 sh -c "sinfo -h -N -o %t | grep -qx idle" ||
  { cat "$d/slurmctld.log"; daemon_failed "the node is not idle: $(sinfo -h -N -o %t)" "$d/slurmd.log"; }
pass

# wait_for_job JOB: true once the array's tasks have all ended, within 180 s.
wait_for_job() {
  if wait_for 180 sh -c "[ -z \"\$(squeue -h -j $1 -o %i 2>/dev/null)\" ]"; then return 0; fi
  squeue -j "$1"
  cat "$d/slurmctld.log" "$d/slurmd.log"
  fail_check "the array's tasks did not end within 180 s"
  return 1
}

# readme_shows SCRIPT: the README shows this very script of scripts/, whole.
readme_shows() {
  if "$python" -c 'import sys; sys.exit(open(sys.argv[1]).read() not in open(sys.argv[2]).read())' \
    "$src/scripts/$1" "$src/README.md"; then
    pass
  else
    fail_check "the README does not show scripts/$1"
  fi
}

# --- the README's job array over generated models --------------------------------------------
work=$scratch/work
"$python" "$src/bench/make_models.py" "$work" 300 20 --faults || fail_check "make_models.py failed"
cd "$work" || exit 1
mv list models.txt
readme_shows cafit-slurm-array.sh
export PATH=$build:$PATH
# The node has $(nproc) CPUs: the script's 8 a task would never be granted here.
job=$(sbatch --parsable --array=1-4 --cpus-per-task=1 "$src/scripts/cafit-slurm-array.sh") ||
  { cat "$d/slurmctld.log"; echo "FAIL: sbatch refused the job"; exit 1; }
job=${job%%;*}
wait_for_job "$job"
for k in 1 2 3 4; do
  expect_eq "task $k's log" "" "$(cat "cafit_$k.log" 2>&1)"
  expect_file "task $k's table" "table_$k.tsv"
done
expect_eq "tasks' states" "COMPLETED" \
  "$(scontrol show job "$job" 2>/dev/null | sed -n 's/.*JobState=\([A-Z_]*\).*/\1/p' | sort -u)"

rc=0
cafit-batch --merge table_*.tsv >"$scratch/merged" || rc=$?
expect_eq "merge: status (failed rows)" 1 "$rc"
rc=0
cafit-batch -o disp_one -l models.txt ref.pdb >"$scratch/one_run" || rc=$?
expect_eq "one run: status" 1 "$rc"
if cmp -s "$scratch/one_run" "$scratch/merged"; then pass; else
  fail_check "the merged table differs from one run"
  diff "$scratch/one_run" "$scratch/merged" | head -5
fi
if diff -r -q disp disp_one >/dev/null; then pass; else
  fail_check "the tasks' displacement files differ from one run's"
fi

# --- the README's matrix job array: blocks of the same models, joined --------------------------
readme_shows cafit-slurm-matrix.sh
cp models.txt structures.txt
job=$(sbatch --parsable --array=1-4 --cpus-per-task=1 "$src/scripts/cafit-slurm-matrix.sh") ||
  { cat "$d/slurmctld.log"; echo "FAIL: sbatch refused the matrix job"; exit 1; }
job=${job%%;*}
wait_for_job "$job"
for k in 1 2 3 4; do
  expect_file "matrix task $k's block" "matrix.$k-of-4.block"
  # What a task says is only what it left empty.
  expect_eq "matrix task $k's log" "" \
    "$(grep -v -e "' left out of the matrix: " -e ' pairs of structures have no residue in common' \
      "cafit_matrix_$k.log")"
done
expect_eq "matrix tasks' states" "COMPLETED" \
  "$(scontrol show job "$job" 2>/dev/null | sed -n 's/.*JobState=\([A-Z_]*\).*/\1/p' | sort -u)"
rc=0
cafit-batch --merge --matrix matrix matrix.*-of-4.block 2>"$scratch/merged_err" || rc=$?
expect_eq "matrix merge: status (empty cells)" 1 "$rc"
rc=0
cafit-batch --matrix one -l structures.txt 2>"$scratch/one_err" || rc=$?
expect_eq "matrix in one run: status" 1 "$rc"
if cmp -s "$scratch/one_err" "$scratch/merged_err"; then pass; else
  fail_check "the merge's messages differ from one run's"
fi
for f in rmsd.tsv drmsd.tsv rmsd.npy drmsd.npy labels.txt; do
  if cmp -s "one.$f" "matrix.$f"; then pass; else fail_check "the merged $f differs from one run's"; fi
done

# --- the same array by structure: the TM-score matrices travel in the blocks ------------------
rm -f matrix.*-of-4.block
job=$(sbatch --parsable --array=1-4 --cpus-per-task=1 "$src/scripts/cafit-slurm-matrix.sh" \
  --pair structure) || { cat "$d/slurmctld.log"; echo "FAIL: sbatch refused the matrix job"; exit 1; }
job=${job%%;*}
wait_for_job "$job"
for k in 1 2 3 4; do
  expect_file "matrix task $k's block by structure" "matrix.$k-of-4.block"
done
rc=0
cafit-batch --merge --matrix matrix matrix.*-of-4.block 2>/dev/null || rc=$?
expect_eq "matrix merge by structure: status (empty cells)" 1 "$rc"
rc=0
cafit-batch --matrix one --pair structure -l structures.txt 2>/dev/null || rc=$?
expect_eq "matrix by structure in one run: status" 1 "$rc"
for f in rmsd.tsv drmsd.tsv tm_row.tsv tm_column.tsv rmsd.npy tm_row.npy tm_column.npy labels.txt; do
  if [ -s "one.$f" ] && cmp -s "one.$f" "matrix.$f"; then pass; else
    fail_check "the merged $f by structure differs from one run's"
  fi
done

finish
