#!/bin/bash
# A hand-written Slurm array job: frames 1-240 in 24 chunks of 10, at most 8
# tasks at a time; task k runs chunk k and exits with apply's status. From
# the folder that holds shot.####.exr and out/:
#   mkdir -p out/logs && sbatch examples/farm-slurm.sbatch
# Run it again to redo only the frames whose output is missing.
#SBATCH --job-name=shot
#SBATCH --array=0-23%8
#SBATCH --cpus-per-task=2
#SBATCH --output=out/logs/shot_%A_%a.log
#SBATCH --open-mode=append
exec "${PIXAMO:-pixamo}" apply shot.####.exr -o out/shot.####.exr --frames 1-240 --chunk slurm/24 --skip-existing --threads "$SLURM_CPUS_PER_TASK" --report "out/logs/shot.$SLURM_ARRAY_TASK_ID.jsonl"
