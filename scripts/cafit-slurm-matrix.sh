#!/bin/bash
# The all-against-all matrix of the structures in structures.txt on a Slurm job array: task K
# of N computes shard K/N of the matrix's blocks and writes matrix.K-of-N.block;
# "cafit-batch --merge --matrix matrix matrix.*-of-N.block" joins them into the files of one run.
# Options after the script's name (sbatch ... cafit-slurm-matrix.sh --pair structure) go to
# every task's cafit-batch.
#SBATCH --job-name=cafit-matrix
#SBATCH --array=1-10
#SBATCH --cpus-per-task=8
#SBATCH --output=cafit_matrix_%a.log
shards=${SLURM_ARRAY_TASK_COUNT:?submit as a job array: sbatch --array=1-N}
status=0
cafit-batch -j "$SLURM_CPUS_PER_TASK" --matrix matrix --shard "$SLURM_ARRAY_TASK_ID/$shards" \
  -l structures.txt "$@" || status=$?
# Status 1 only says that some cells are empty: the block file is whole, and the merge says it
# again.
[ "$status" -le 1 ]
