#!/bin/sh
# From an empty folder to the embedded network, round by round: self-play
# data labelled by the material evaluation's search, a first net trained on
# it, more data labelled by that net's search and net 2 trained on both; then
# round 4: data labelled by the enhanced search with net 2, and net 4 (eight
# output buckets) fine-tuned from net 2 on it; round 5: five times as much
# data labelled by the enhanced search with net 4, and the final net, net 5 (four
# king buckets), fine-tuned from net 4 on it.
#
#   trainer/pipeline.sh [WORK_FOLDER]
#
# Environment: CORES (taskset list, default 0-4), THREADS (default 5),
# POSITIONS1, POSITIONS2 and POSITIONS4 (records per round; the committed net
# used the figures in nets/README.md), NODES (per move in rounds 1 and 2,
# default 6000), NODES4 (round 4, default 5000), POSITIONS5 and NODES5
# (round 5, defaults 30000000 and 2500). START_NET=FILE skips rounds 1 and 2
# and starts round 4 from that net 2 (nets/net2.nnue is the one net 4 was
# made from); START_NET4=FILE skips rounds 1 to 4 and starts round 5 from
# that net 4 (nets/net4.nnue is the one net 5 was made from).
# The result is WORK_FOLDER/net5.nnue; copy it to nets/default.nnue and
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
positions5=${POSITIONS5:-30000000}
nodes5=${NODES5:-2500}
mkdir -p "$work"
cmake -S "$src" -B "$work/build" -DMOORVANTLE_TESTS=OFF
cmake --build "$work/build" -j4 --target moorvantle moorvantle-trainer moorvantle-data
engine="$work/build/moorvantle"
trainer="$work/build/moorvantle-trainer"

data="$work/build/moorvantle-data"

# An enhanced-search round: NAME's data labelled by the enhanced search with
# the network NET (POSITIONS records, NODES a move, table of HASH MiB, games
# from SEED), duplicates dropped and the records shuffled (SHUFFLE_SEED) into
# WORK/NAME-shuffled.bin.
enhanced_round() {   # NAME NET POSITIONS NODES HASH SEED SHUFFLE_SEED
    taskset -c "$cores" "$engine" "setoption name EvalFile value $2" "setoption name Use NNUE value true" \
        "setoption name Search value Enhanced" "setoption name Hash value $5" \
        "datagen positions $3 nodes $4 threads $threads random 8 seed $6 out $work/$1.bin report 60"
    "$data" merge --dedup --out "$work/$1-unique.bin" "$work/$1.bin"
    "$data" shuffle --seed "$7" --out "$work/$1-shuffled.bin" "$work/$1-unique.bin"
}

if [ -n "${START_NET4:-}" ]; then
    cp "$START_NET4" "$work/net4.nnue"
else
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

# Round 4: the enhanced search with net 2 labels the data; net 2 is
# fine-tuned on it into eight output buckets.
enhanced_round round4 "$work/net2.nnue" "$positions4" "$nodes4" 64 4 4
taskset -c "$cores" "$trainer" --epochs 6 --threads "$threads" --lr 0.0005 --lambda 0.75 --seed 1 \
    --init "$work/net2.nnue" --output-buckets 8 --out "$work/net4.nnue" "$work/round4-shuffled.bin"
fi

# Round 5: the enhanced search with net 4 labels the data, at half the nodes
# of round 4 so that five times as many positions fit in a session; net 4 is
# fine-tuned on it into four king buckets.
enhanced_round round5 "$work/net4.nnue" "$positions5" "$nodes5" 16 6 5
taskset -c "$cores" "$trainer" --epochs 6 --threads "$threads" --lr 0.0005 --lambda 0.75 --seed 1 \
    --init "$work/net4.nnue" --output-buckets 8 --king-buckets 4 --out "$work/net5.nnue" "$work/round5-shuffled.bin"
echo "network: $work/net5.nnue"
