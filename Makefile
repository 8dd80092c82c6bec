# Thin wrapper around CMake: `make` builds both programs, `make test` builds and runs every test.
BUILD ?= build
CMAKE_FLAGS ?=
# CI builds with warnings as errors.
ifneq ($(CI),)
CMAKE_FLAGS += -DZELT_WERROR=ON
endif
JOBS ?= $(shell nproc 2>/dev/null || echo 2)

.PHONY: all configure test demo bench install clean

all: configure
	cmake --build $(BUILD) -j $(JOBS)

configure:
	@test -f $(BUILD)/CMakeCache.txt || cmake -S . -B $(BUILD) $(CMAKE_FLAGS)

test: all
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS)

# Runs ZELT on a fresh copy of the sample node in examples/.
demo: all
	bash examples/demo.sh $(BUILD)/zelt $(BUILD)/demo

# Times ZELT against the least file work on hub-sized trees in /tmp; BENCH_ARGS picks the
# sizes, e.g. make bench BENCH_ARGS='--sizes 10x100,20x500'.
BENCH_ARGS ?=
bench: configure
	cmake --build $(BUILD) -j $(JOBS) --target zelt zelt_bench
	$(BUILD)/zelt_bench $(BENCH_ARGS)

PREFIX ?= /usr/local
install:
	@test -f $(BUILD)/CMakeCache.txt || cmake -S . -B $(BUILD) $(CMAKE_FLAGS)
	cmake -S . -B $(BUILD) -DCMAKE_INSTALL_PREFIX=$(PREFIX)
	cmake --build $(BUILD) -j $(JOBS)
	cmake --install $(BUILD)

clean:
	rm -rf $(BUILD)
