#!/bin/sh
# Profile-guided, link-time optimised build of the engine.
#
#   bench/pgo_build.sh [BUILD_DIR]      (default: build-pgo)
#
# Builds an instrumented engine, runs the bench and two perft counts with it to
# record where the time goes, then rebuilds the same directory from that
# profile. The result is BUILD_DIR/moorvantle; it behaves exactly like the
# plain build (same bench signature and perft counts), only faster. Works with
# GCC, and with clang when llvm-profdata is installed.
set -e
ROOT=$(cd "$(dirname "$0")/.." && pwd)
BUILD=${1:-build-pgo}
case "$BUILD" in /*) ;; *) BUILD="$ROOT/$BUILD" ;; esac
DATA="$BUILD/pgo-data"
JOBS=${JOBS:-8}

rm -rf "$DATA"
cmake -S "$ROOT" -B "$BUILD" -DCMAKE_BUILD_TYPE=Release -DMOORVANTLE_TESTS=OFF -DMOORVANTLE_LTO=ON \
      -DMOORVANTLE_PGO=GENERATE -DMOORVANTLE_PGO_DATA="$DATA"
cmake --build "$BUILD" -j "$JOBS" --target moorvantle

# The training run: the bench's searches and perft from two positions.
printf '%s\n' "bench 7" "perft 5" \
    "setboard r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq - 0 1" "perft 4" quit \
    | "$BUILD/moorvantle" > /dev/null

if [ -n "$(find "$DATA" -name '*.profraw' 2>/dev/null | head -n 1)" ]; then
    llvm-profdata merge -output="$DATA/default.profdata" "$DATA"/*.profraw
fi

cmake -S "$ROOT" -B "$BUILD" -DMOORVANTLE_PGO=USE
cmake --build "$BUILD" -j "$JOBS" --target moorvantle
echo "Built $BUILD/moorvantle"
