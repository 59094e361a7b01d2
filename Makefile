# A plain `make` for testing frameworks (OpenBench's workers call
# `make -j EXE=path/name [CXX=compiler]`): builds the optimised engine through
# CMake, in a build folder of its own for each compiler, and copies it to EXE.
# Development builds and the tests use CMake directly (see the README).

EXE   ?= moorvantle
BUILD ?= build-make/$(notdir $(CXX))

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
	cmake -S . -B "$(BUILD)" -DCMAKE_BUILD_TYPE=Release -DCMAKE_CXX_COMPILER="$(CXX)" -DMOORVANTLE_TESTS=OFF
	+cmake --build "$(BUILD)" --target moorvantle
	cp "$(BUILD)/moorvantle$(SUFFIX)" "$(OUT)"

clean:
	rm -rf build-make
