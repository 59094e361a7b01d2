#!/bin/sh
# From an empty folder to the embedded network, in two rounds: self-play data
# labelled by the material evaluation's search, a first net trained on it,
# more data labelled by that net's search, and the final net trained on both.
#
#   trainer/pipeline.sh [WORK_FOLDER]
#
# Environment: CORES (taskset list, default 0-4), THREADS (default 5),
# POSITIONS1 and POSITIONS2 (records per round; the committed net used the
# figures in nets/README.md), NODES (per move, default 6000).
# The result is WORK_FOLDER/net2.nnue; copy it to nets/default.nnue and
# rebuild to embed it.
set -eu
src=$(cd "$(dirname "$0")/.." && pwd)
work=${1:-pipeline}
cores=${CORES:-0-4}
threads=${THREADS:-5}
nodes=${NODES:-6000}
positions1=${POSITIONS1:-4000000}
positions2=${POSITIONS2:-3500000}
mkdir -p "$work"
cmake -S "$src" -B "$work/build" -DMOORVANTLE_TESTS=OFF
cmake --build "$work/build" -j4 --target moorvantle moorvantle-trainer
engine="$work/build/moorvantle"
trainer="$work/build/moorvantle-trainer"

# Round 1: the material evaluation's search labels the data.
taskset -c "$cores" "$engine" \
    "datagen positions $positions1 nodes $nodes threads $threads random 8 seed 1 out $work/round1.bin report 60"
taskset -c "$cores" "$trainer" --epochs 12 --threads "$threads" --lr 0.001 --lambda 0.75 --seed 1 \
    --out "$work/net1.nnue" "$work/round1.bin"

# Round 2: the first net's search labels more data; the final net learns from both.
taskset -c "$cores" "$engine" "setoption name EvalFile value $work/net1.nnue" "setoption name Use NNUE value true" \
    "datagen positions $positions2 nodes $nodes threads $threads random 8 seed 2 out $work/round2.bin report 60"
taskset -c "$cores" "$trainer" --epochs 12 --threads "$threads" --lr 0.001 --lambda 0.75 --seed 1 \
    --out "$work/net2.nnue" "$work/round1.bin" "$work/round2.bin"
echo "network: $work/net2.nnue"
