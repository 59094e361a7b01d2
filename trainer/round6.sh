#!/bin/sh
# Network round 6 from a user's clone: data labelled by the strongest
# settings (the enhanced search with net 5, nets/net5.nnue), one
# datagen process of one thread a core, each its own seed and file, so that
# a run stopped at any point (Ctrl-C, a kill, a reboot) and started again
# with the same command goes on where each file ends and writes what one
# uninterrupted run would have; then the records of all files with their
# duplicates dropped, shuffled once, and the candidate networks trained on
# them (nets/README.md, round 6).
#
#   trainer/round6.sh [WORK_FOLDER] [STEP...]
#
# STEP is data, merge or train (all three when none is given), so that the
# data can be made over several sittings and trained on once it is whole.
#
# Environment:
#   CORES      processes side by side, one a core (default 15)
#   POSITIONS  records in all (default 50000000), shared out over the processes
#   NODES      nodes a move (default 1600)
#   RANDOM_PLIES random plies before each game (default 8)
#   CHESS960   of the processes, how many (the last ones) start their games
#              from Chess960 starts, the first half of them from "frc" (one
#              back rank for both), the rest from "dfrc" (each side its own);
#              default 4
#   HASH       MiB of hash table a process (default 2)
#   SEED       seed of the first process (default 600; process i uses SEED + i)
#   THREADS    trainer threads (default 5: three trainings fit side by side)
#   EPOCHS     trainer epochs from net 5 (default 6)
#   FRESH_EPOCHS trainer epochs from random weights (default 8)
#   CANDIDATES shapes to train, "hidden:kings" from random weights or
#              "hidden:kings:net5" fine-tuned from net 5 (nets/net5.nnue,
#              widened when hidden is above its 256), default
#              "256:4:net5 512:4:net5 512:4"; net 6 is 256:4:net5
set -eu
src=$(cd "$(dirname "$0")/.." && pwd)
work=${1:-round6}
[ $# -gt 0 ] && shift
steps=${*:-data merge train}
cores=${CORES:-15}
positions=${POSITIONS:-50000000}
nodes=${NODES:-1600}
random_plies=${RANDOM_PLIES:-8}
chess960=${CHESS960:-4}
hash=${HASH:-2}
seed=${SEED:-600}
threads=${THREADS:-5}
epochs=${EPOCHS:-6}
fresh_epochs=${FRESH_EPOCHS:-8}
candidates=${CANDIDATES:-"256:4:net5 512:4:net5 512:4"}
mkdir -p "$work"
cmake -S "$src" -B "$work/build" -DMOORVANTLE_TESTS=OFF >/dev/null
cmake --build "$work/build" -j4 --target moorvantle moorvantle-trainer moorvantle-data
engine="$work/build/moorvantle"
trainer="$work/build/moorvantle-trainer"
data="$work/build/moorvantle-data"
each=$(( (positions + cores - 1) / cores ))

for step in $steps; do
    case $step in
    data)
        # Each process makes its share; started again, it goes on from the
        # game after its file's last (datagen's target counts this run's
        # records, so the share left is what the file lacks).
        i=0
        while [ $i -lt "$cores" ]; do
            out="$work/r6_$i.bin"
            have=0
            [ -f "$out" ] && have=$(( $(wc -c < "$out") / 32 ))
            left=$((each - have))
            start=""
            first960=$((cores - chess960))
            if [ $i -ge $first960 ]; then
                start=frc
                [ $i -ge $((first960 + (chess960 + 1) / 2)) ] && start=dfrc
            fi
            if [ "$left" -gt 0 ]; then
                "$engine" "setoption name EvalFile value $src/nets/net5.nnue" \
                    "setoption name Search value Enhanced" "setoption name Use NNUE value true" \
                    "setoption name Hash value $hash" \
                    "datagen positions $left nodes $nodes threads 1 random $random_plies seed $((seed + i)) $start out $out report 300" \
                    >> "$work/r6_$i.log" 2>&1 &
            fi
            i=$((i + 1))
        done
        wait
        tail -n 1 "$work"/r6_*.log
        ;;
    merge)
        "$data" merge --dedup --out "$work/r6-unique.bin" "$work"/r6_*.bin
        "$data" shuffle --seed 6 --out "$work/r6-shuffled.bin" "$work/r6-unique.bin"
        "$data" stats "$work/r6-shuffled.bin"
        ;;
    train)
        # Each candidate at the round-5 settings (from net 5 at its lower
        # rate), the cosine decay, a short warm-up for a network with new
        # neurons (random, or widened), and the network of the best validation
        # loss kept; matches against net 5 decide between them.
        for shape in $candidates; do
            hidden=${shape%%:*}
            rest=${shape#*:}
            kings=${rest%%:*}
            start=""
            rate=0.001
            runs=$fresh_epochs
            warmup=200
            name="net6-$hidden-$kings"
            if [ "$rest" != "$kings" ]; then
                start="--init $src/nets/net5.nnue"
                rate=0.0005
                runs=$epochs
                [ "$hidden" = 256 ] && warmup=0
                name="$name-${rest#*:}"
            fi
            # $start is empty or two words: left unquoted on purpose.
            "$trainer" --epochs "$runs" --threads "$threads" --lr "$rate" --lambda 0.75 --seed 1 $start \
                --hidden "$hidden" --output-buckets 8 --king-buckets "$kings" --warmup "$warmup" --keep best \
                --out "$work/$name.nnue" "$work/r6-shuffled.bin" | tee "$work/$name.log"
        done
        ;;
    *)
        echo "round6.sh: unknown step '$step' (data, merge or train)" >&2
        exit 2
        ;;
    esac
done
