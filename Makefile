# The front door. `make run` builds and starts the demo; `make test` builds
# everything and runs every test. Both install missing Debian packages first.

BUILD_DIR  := build
ASAN_DIR   := build/asan
JOBS       ?= $(shell nproc)
# CI turns warnings into errors; set WERROR=ON to do the same locally.
WERROR     ?= OFF

# What the build and the tests need; both front-door commands install all of it.
PACKAGES   := cmake make g++ pkg-config libsdl2-dev libx11-dev libgtest-dev \
              xvfb xauth xdotool x11-utils imagemagick valgrind

BENCH_DIR  := build/release
BENCH_PKGS := $(PACKAGES) libbenchmark-dev libeigen3-dev libglm-dev

ENSURE := tools/ensure-packages.sh

.PHONY: all deps build run test sanitize bench clean

all: build

deps:
	@$(ENSURE) $(PACKAGES)

build: deps
	cmake -S . -B $(BUILD_DIR) -DCMAKE_BUILD_TYPE=Debug -DSKM_WERROR=$(WERROR) > /dev/null
	cmake --build $(BUILD_DIR) -j $(JOBS)

run: build
	./$(BUILD_DIR)/skinned-mesh

test: build
	ctest --test-dir $(BUILD_DIR) --output-on-failure --no-label-summary -j $(JOBS)

# The unit tests again, built with AddressSanitizer and UndefinedBehaviorSanitizer;
# the first error ends the run.
sanitize: deps
	cmake -S . -B $(ASAN_DIR) -DCMAKE_BUILD_TYPE=Debug -DSKM_WERROR=$(WERROR) -DSKM_VALGRIND=OFF \
	    -DCMAKE_CXX_FLAGS="-fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer" \
	    -DCMAKE_EXE_LINKER_FLAGS="-fsanitize=address,undefined"
	cmake --build $(ASAN_DIR) -j $(JOBS)
	ASAN_OPTIONS=halt_on_error=1:abort_on_error=1:detect_leaks=1 \
	UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1 \
	    ctest --test-dir $(ASAN_DIR) --output-on-failure --no-label-summary -j $(JOBS) -L unit

# Release build (-O2), every benchmark, raw results in build/bench/, and a
# closing line per comparison: ratio <name> <ours / theirs> (target <= T).
bench:
	@$(ENSURE) $(BENCH_PKGS)
	cmake -S . -B $(BENCH_DIR) -DCMAKE_BUILD_TYPE=Release -DCMAKE_CXX_FLAGS_RELEASE="-O2 -DNDEBUG" \
	    -DSKM_BENCH=ON -DSKM_VALGRIND=OFF -DSKM_WERROR=$(WERROR)
	cmake --build $(BENCH_DIR) -j $(JOBS) --target skinned-mesh-bench
	mkdir -p build/bench
	$(BENCH_DIR)/bench/skinned-mesh-bench --benchmark_out=build/bench/results.json \
	    --benchmark_out_format=json $(BENCH_ARGS)

clean:
	rm -rf $(BUILD_DIR)
