#!/bin/bash
# Compares every model of models.txt with ref.pdb on a Slurm job array: task K of N runs
# shard K/N and writes table_K.tsv; "cafit-batch --merge table_*.tsv" joins the tables.
#SBATCH --job-name=cafit
#SBATCH --array=1-10
#SBATCH --cpus-per-task=8
#SBATCH --output=cafit_%a.log
shards=${SLURM_ARRAY_TASK_COUNT:?submit as a job array: sbatch --array=1-N}
status=0
cafit-batch -j "$SLURM_CPUS_PER_TASK" -o disp --shard "$SLURM_ARRAY_TASK_ID/$shards" \
  -l models.txt ref.pdb >"table_$SLURM_ARRAY_TASK_ID.tsv" || status=$?
# Status 1 only says that some rows failed: the table is whole, and the merge says it again.
[ "$status" -le 1 ]
