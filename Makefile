# Thin wrapper around CMake: `make` builds both programs, `make test` builds and runs every test.
BUILD ?= build
# `make install` builds apart from the test build, optimised and stripped.
RELEASE_BUILD ?= build-release
CMAKE_FLAGS ?=
# CI builds with warnings as errors.
ifneq ($(CI),)
CMAKE_FLAGS += -DZELT_WERROR=ON
endif
JOBS ?= $(shell nproc 2>/dev/null || echo 2)
HAVE_TESTS = grep -q '^ZELT_HAVE_TESTS:INTERNAL=ON' $(BUILD)/CMakeCache.txt

.PHONY: all configure test demo bench install clean

all: configure
	cmake --build $(BUILD) -j $(JOBS)

configure:
	@test -f $(BUILD)/CMakeCache.txt || cmake -S . -B $(BUILD) $(CMAKE_FLAGS)

# GoogleTest installed since the last configure is found by configuring once more.
test: configure
	@$(HAVE_TESTS) || cmake -S . -B $(BUILD) > /dev/null
	@$(HAVE_TESTS) || { echo "make test needs GoogleTest: install libgtest-dev" \
	  "(apt-get install libgtest-dev), then run make test again" >&2; exit 1; }
	cmake --build $(BUILD) -j $(JOBS)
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
	cmake -S . -B $(RELEASE_BUILD) -DCMAKE_BUILD_TYPE=Release -DZELT_TESTS=OFF \
	  -DCMAKE_INSTALL_PREFIX=$(PREFIX) $(CMAKE_FLAGS)
	cmake --build $(RELEASE_BUILD) -j $(JOBS)
	cmake --install $(RELEASE_BUILD) --strip

clean:
	rm -rf $(BUILD) $(RELEASE_BUILD)
