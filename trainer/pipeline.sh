#!/bin/sh
# From an empty folder to the embedded network, in three rounds: self-play
# data labelled by the material evaluation's search, a first net trained on
# it, more data labelled by that net's search and net 2 trained on both; then
# round 4: data labelled by the enhanced search with net 2, and the final net
# (eight output buckets) fine-tuned from net 2 on it.
#
#   trainer/pipeline.sh [WORK_FOLDER]
#
# Environment: CORES (taskset list, default 0-4), THREADS (default 5),
# POSITIONS1, POSITIONS2 and POSITIONS4 (records per round; the committed net
# used the figures in nets/README.md), NODES (per move in rounds 1 and 2,
# default 6000), NODES4 (round 4, default 5000). START_NET=FILE skips rounds
# 1 and 2 and starts round 4 from that net 2 (nets/net2.nnue is the one the
# committed net was made from).
# The result is WORK_FOLDER/net4.nnue; copy it to nets/default.nnue and
# rebuild to embed it.
set -eu
src=$(cd "$(dirname "$0")/.." && pwd)
work=${1:-pipeline}
cores=${CORES:-0-4}
threads=${THREADS:-5}
nodes=${NODES:-6000}
positions1=${POSITIONS1:-4000000}
positions2=${POSITIONS2:-3500000}
positions4=${POSITIONS4:-6000000}
nodes4=${NODES4:-5000}
mkdir -p "$work"
cmake -S "$src" -B "$work/build" -DMOORVANTLE_TESTS=OFF
cmake --build "$work/build" -j4 --target moorvantle moorvantle-trainer moorvantle-data
engine="$work/build/moorvantle"
trainer="$work/build/moorvantle-trainer"

data="$work/build/moorvantle-data"

if [ -n "${START_NET:-}" ]; then
    cp "$START_NET" "$work/net2.nnue"
else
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
fi

# Round 4: the enhanced search with net 2 labels the data; duplicates are
# dropped, the records shuffled, and net 2 fine-tuned into eight output buckets.
taskset -c "$cores" "$engine" "setoption name EvalFile value $work/net2.nnue" "setoption name Use NNUE value true" \
    "setoption name Search value Enhanced" "setoption name Hash value 64" \
    "datagen positions $positions4 nodes $nodes4 threads $threads random 8 seed 4 out $work/round4.bin report 60"
"$data" merge --dedup --out "$work/round4-unique.bin" "$work/round4.bin"
"$data" shuffle --seed 4 --out "$work/round4-shuffled.bin" "$work/round4-unique.bin"
taskset -c "$cores" "$trainer" --epochs 6 --threads "$threads" --lr 0.0005 --lambda 0.75 --seed 1 \
    --init "$work/net2.nnue" --output-buckets 8 --out "$work/net4.nnue" "$work/round4-shuffled.bin"
echo "network: $work/net4.nnue"
