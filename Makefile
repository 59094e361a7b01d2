# A plain `make` for testing frameworks (OpenBench's workers call
# `make -j EXE=path/name [CXX=compiler]`): builds the optimised engine through
# CMake, in a build folder of its own for each compiler, and copies it to EXE;
# EVALFILE=path embeds another network file than nets/default.nnue.
# Development builds and the tests use CMake directly (see the README).

EXE   ?= moorvantle
BUILD ?= build-make/$(notdir $(CXX))
# The network built into the engine (make EVALFILE=path embeds another).
EVALFILE ?= nets/default.nnue

# Windows programs end in .exe; a name given without it gets it.
ifeq ($(OS),Windows_NT)
SUFFIX := .exe
OUT    := $(patsubst %.exe,%,$(EXE)).exe
else
SUFFIX :=
OUT    := $(EXE)
endif

.PHONY: all clean
all:
	cmake -S . -B "$(BUILD)" -DCMAKE_BUILD_TYPE=Release -DCMAKE_CXX_COMPILER="$(CXX)" -DMOORVANTLE_TESTS=OFF \
	      -DMOORVANTLE_EVALFILE="$(abspath $(EVALFILE))"
	+cmake --build "$(BUILD)" --target moorvantle
	cp "$(BUILD)/moorvantle$(SUFFIX)" "$(OUT)"

clean:
	rm -rf build-make
