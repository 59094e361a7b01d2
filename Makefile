# A plain `make` for testing frameworks (OpenBench's workers call
# `make -j EXE=path/name [CXX=compiler]`): builds the optimised engine through
# CMake, in a build folder of its own for each compiler, and copies it to EXE;
# EVALFILE=path embeds another network file than nets/default.nnue;
# TUNE=ON makes a tuning build (below).
# Development builds and the tests use CMake directly (see the README).

# The tuning build's switch: a branch for an SPSA tune flips this one line to
# ON, so that the plain `make` of a testing framework lists the tuning
# constants as UCI options and prints them with "spsa" (search/tuning.h).
TUNE ?= OFF

EXE   ?= moorvantle
BUILD ?= build-make/$(notdir $(CXX))$(if $(filter ON,$(TUNE)),-tune)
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

ifeq ($(filter ON OFF,$(TUNE)),)
$(error TUNE must be ON or OFF, not '$(TUNE)')
endif

.PHONY: all clean
all:
	cmake -S . -B "$(BUILD)" -DCMAKE_BUILD_TYPE=Release -DCMAKE_CXX_COMPILER="$(CXX)" -DMOORVANTLE_TESTS=OFF \
	      -DMOORVANTLE_EVALFILE="$(abspath $(EVALFILE))" -DMOORVANTLE_TUNE="$(TUNE)"
	+cmake --build "$(BUILD)" --target moorvantle
	mkdir -p "$(dir $(OUT))"
	cp "$(BUILD)/moorvantle$(SUFFIX)" "$(OUT)"

clean:
	rm -rf build-make
