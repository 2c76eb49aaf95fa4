# Thin wrapper over CMake. `make demo` and `make test` do all set-up.
BUILD ?= build
SANITIZE_BUILD ?= build-sanitize
JOBS ?= $(shell nproc)
CMAKE_FLAGS ?=

.PHONY: all deps configure build demo test test-sanitize bench clean

all: build

deps:
	@scripts/install-deps

$(BUILD)/CMakeCache.txt: | deps
	cmake -S . -B $(BUILD) $(CMAKE_FLAGS)

configure: $(BUILD)/CMakeCache.txt

build: configure
	cmake --build $(BUILD) -j $(JOBS)

demo: build
	$(BUILD)/cli/pixamo demo demo-output

test: build
	ctest --test-dir $(BUILD) --output-on-failure -j $(JOBS)

test-sanitize: deps
	cmake -S . -B $(SANITIZE_BUILD) -DPIXAMO_SANITIZE=ON $(CMAKE_FLAGS)
	cmake --build $(SANITIZE_BUILD) -j $(JOBS)
	ctest --test-dir $(SANITIZE_BUILD) --output-on-failure -j $(JOBS)

# Configured again so that a build made before the peers were installed,
# or with the benchmarks off, builds them with the peers.
bench:
	@scripts/install-deps --bench
	cmake -S . -B $(BUILD) -DPIXAMO_BENCH=ON $(CMAKE_FLAGS)
	cmake --build $(BUILD) -j $(JOBS) --target pixamo_bench pixamo_codec_floor
	$(BUILD)/bench/pixamo_bench

clean:
	rm -rf $(BUILD) $(SANITIZE_BUILD)
