# The front door. `make run` builds and starts the demo; `make test` builds
# everything and runs every test. Both install missing Debian packages first
# (set SKM_NO_DEPS=1 to skip that step on a machine that is not Debian).
# `make` alone builds the demo and its tests without running anything.

BUILD_DIR  := build
RUN_DIR    := build/run
ASAN_DIR   := build/asan
NATIVE_DIR := build/native
JOBS       ?= $(shell nproc)
# CI turns warnings into errors; set WERROR=ON to do the same locally.
WERROR     ?= OFF

# What building and running the demo need.
RUN_PKGS   := cmake make g++ pkg-config libsdl2-dev libx11-dev libxcb1-dev libpng-dev \
              nlohmann-json3-dev libimgui-dev fonts-dejavu-core libwebp-dev libgif-dev libeigen3-dev
# What the tests need besides: GoogleTest, valgrind, and the tools that run
# the real program on private X and Wayland displays.
TEST_PKGS  := $(RUN_PKGS) libgtest-dev valgrind xvfb xauth xdotool x11-utils \
              imagemagick weston zlib1g-dev libeigen3-dev
# The glTF export's checks: tinygltf reads it, the Khronos glTF-Validator (an
# npm package, tools/gltf-validator) checks it, three.js draws it in Chromium
# (tools/gltf-render). A Node.js that brings its own npm (and conflicts with
# Debian's) needs no npm package.
TEST_PKGS  += libtinygltf-dev nodejs $(if $(shell command -v npm),,npm) chromium
BENCH_DIR  := build/release
FUZZ_DIR   := build/fuzz
FUZZ_PKGS  := $(RUN_PKGS) nlohmann-json3-dev libpng-dev clang libclang-rt-14-dev
# How long `make fuzz` runs the rig loader's fuzzer, on top of its corpus.
FUZZ_SECONDS ?= 60
BENCH_PKGS := $(TEST_PKGS) libbenchmark-dev libeigen3-dev libglm-dev

# `cmake --build` runs make within make, whose every level would name each
# folder it enters and leaves: the build's own progress lines are enough.
MAKEFLAGS += --no-print-directory

ENSURE := tools/ensure-packages.sh
CTEST  := ctest --output-on-failure --no-label-summary -j $(JOBS)

.PHONY: all deps test-deps build run art test sanitize native-test fuzz bench clean

all: build

deps:
	@$(ENSURE) $(RUN_PKGS)

test-deps:
	@$(ENSURE) $(TEST_PKGS)

build: test-deps
	cmake -S . -B $(BUILD_DIR) -DCMAKE_BUILD_TYPE=Debug -DSKM_WERROR=$(WERROR) -DSKM_TESTS=ON > /dev/null
	cmake --build $(BUILD_DIR) -j $(JOBS)

# Only the demo, optimised (a Debug build loads a large rig about eight
# times slower), in a folder of its own so that it never rebuilds the tests'
# Debug build; options go in ARGS: make run ARGS='--rig rigs/tree.json'.
run: deps
	cmake -S . -B $(RUN_DIR) -DCMAKE_BUILD_TYPE=Release -DSKM_WERROR=$(WERROR) -DSKM_TESTS=OFF > /dev/null
	cmake --build $(RUN_DIR) -j $(JOBS) --target skinned-mesh
	./$(RUN_DIR)/skinned-mesh $(ARGS)

# The squid rig's pictures and geometry made again from their source,
# tools/art/MakeSquid.cpp, into rigs/, and the DragonBones lamp from
# tools/art/MakeLamp.cpp into rigs/dragonbones/ (a test checks they match).
art: deps
	cmake -S . -B $(RUN_DIR) -DCMAKE_BUILD_TYPE=Release -DSKM_WERROR=$(WERROR) -DSKM_TESTS=OFF > /dev/null
	cmake --build $(RUN_DIR) -j $(JOBS) --target make-squid make-lamp
	./$(RUN_DIR)/tools/art/make-squid rigs
	./$(RUN_DIR)/tools/art/make-lamp rigs/dragonbones

# The glTF-Validator and three.js at the versions package-lock.json pins, once.
GLTF_VALIDATOR := tools/gltf-validator/node_modules/gltf-validator/package.json
$(GLTF_VALIDATOR): tools/gltf-validator/package.json tools/gltf-validator/package-lock.json
	cd tools/gltf-validator && npm ci --no-audit --no-fund --loglevel=error
	@touch $@
GLTF_RENDER := tools/gltf-render/node_modules/three/package.json
$(GLTF_RENDER): tools/gltf-render/package.json tools/gltf-render/package-lock.json
	cd tools/gltf-render && npm ci --no-audit --no-fund --loglevel=error
	@touch $@

# Every test; the ones labelled `long` (half a minute of held keys) last, so
# that a newcomer sees everything else pass first.
test: build $(GLTF_VALIDATOR) $(GLTF_RENDER)
	$(CTEST) --test-dir $(BUILD_DIR) -LE long
	@echo "Now the long tests (label 'long', about a minute): every key held for half a minute."
	$(CTEST) --test-dir $(BUILD_DIR) -L long

# The unit tests again, built with AddressSanitizer and UndefinedBehaviorSanitizer;
# the first error ends the run.
sanitize: test-deps
	cmake -S . -B $(ASAN_DIR) -DCMAKE_BUILD_TYPE=Debug -DSKM_WERROR=$(WERROR) -DSKM_VALGRIND=OFF \
	    -DCMAKE_CXX_FLAGS="-fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer" \
	    -DCMAKE_EXE_LINKER_FLAGS="-fsanitize=address,undefined"
	cmake --build $(ASAN_DIR) -j $(JOBS)
	ASAN_OPTIONS=halt_on_error=1:abort_on_error=1:detect_leaks=1 \
	UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1 \
	    $(CTEST) --test-dir $(ASAN_DIR) -L unit

# The unit tests built as a user tuning for their machine would build them
# (-O2 -march=native), so that the exact float results are proved there too.
# (valgrind does not know every instruction such a build may use.)
native-test: test-deps
	cmake -S . -B $(NATIVE_DIR) -DCMAKE_BUILD_TYPE=Release -DSKM_WERROR=$(WERROR) -DSKM_VALGRIND=OFF \
	    -DCMAKE_CXX_FLAGS_RELEASE="-O2 -march=native"
	cmake --build $(NATIVE_DIR) -j $(JOBS)
	$(CTEST) --test-dir $(NATIVE_DIR) -L unit

# The rig loader under libFuzzer for FUZZ_SECONDS, starting from the
# committed corpus (tests/skm/rig/corpus, which it only reads; what it finds goes
# to build/fuzz/corpus), then the PNG reader of its images for half as long,
# from the shipped rigs' pictures, and the DragonBones importer as long,
# from tests/skm/import/corpus, a picture's meshing as long, from
# tests/viewer/meshing/corpus, and the edit script's reader as long, from
# tests/viewer/edit/corpus. A crash, a leak or a sanitizer report
# fails it and leaves the input in build/fuzz/: add it to the corpus once
# fixed.
fuzz:
	@$(ENSURE) $(FUZZ_PKGS)
	cmake -S . -B $(FUZZ_DIR) -DCMAKE_BUILD_TYPE=Debug -DSKM_WERROR=$(WERROR) -DSKM_TESTS=OFF \
	    -DSKM_FUZZ=ON -DCMAKE_CXX_COMPILER=clang++ \
	    -DCMAKE_CXX_FLAGS="-O1 -fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=all" \
	    -DCMAKE_EXE_LINKER_FLAGS="-fsanitize=address,undefined"
	cmake --build $(FUZZ_DIR) -j $(JOBS) --target rig_fuzz png_fuzz import_fuzz meshing_fuzz script_fuzz
	mkdir -p $(FUZZ_DIR)/corpus $(FUZZ_DIR)/png-corpus $(FUZZ_DIR)/import-corpus $(FUZZ_DIR)/meshing-corpus
	cd $(FUZZ_DIR) && ASAN_OPTIONS=detect_leaks=1 ./tests/skm/rig/fuzz/rig_fuzz \
	    -max_total_time=$(FUZZ_SECONDS) -max_len=16384 -rss_limit_mb=2048 -timeout=10 \
	    -print_final_stats=1 corpus $(CURDIR)/tests/skm/rig/corpus
	cd $(FUZZ_DIR) && ASAN_OPTIONS=detect_leaks=1 ./tests/skm/image/fuzz/png_fuzz \
	    -max_total_time=$$(( $(FUZZ_SECONDS) / 2 )) -max_len=65536 -rss_limit_mb=2048 -timeout=10 \
	    -print_final_stats=1 png-corpus $(CURDIR)/tests/skm/image/corpus
	cd $(FUZZ_DIR) && ASAN_OPTIONS=detect_leaks=1 ./tests/skm/import/fuzz/import_fuzz \
	    -max_total_time=$$(( $(FUZZ_SECONDS) / 2 )) -max_len=16384 -rss_limit_mb=2048 -timeout=10 \
	    -print_final_stats=1 import-corpus $(CURDIR)/tests/skm/import/corpus
	cd $(FUZZ_DIR) && ASAN_OPTIONS=detect_leaks=1 ./tests/viewer/meshing/fuzz/meshing_fuzz \
	    -max_total_time=$$(( $(FUZZ_SECONDS) / 2 )) -max_len=4096 -rss_limit_mb=2048 -timeout=10 \
	    -print_final_stats=1 meshing-corpus $(CURDIR)/tests/viewer/meshing/corpus
	mkdir -p $(FUZZ_DIR)/script-corpus
	cd $(FUZZ_DIR) && ASAN_OPTIONS=detect_leaks=1 ./tests/viewer/edit/fuzz/script_fuzz \
	    -max_total_time=$$(( $(FUZZ_SECONDS) / 2 )) -max_len=16384 -rss_limit_mb=2048 -timeout=10 \
	    -print_final_stats=1 script-corpus $(CURDIR)/tests/viewer/edit/corpus

# Release build (-O2), every benchmark, raw results in build/bench/, and a
# closing line per comparison: ratio <name> <ours / theirs> (target <= T).
# BENCH_NATIVE=1 builds with -O3 -march=native instead, in its own folder.
ifeq ($(BENCH_NATIVE),1)
BENCH_BUILD := build/release-native
BENCH_OPT   := -O3 -march=native -DNDEBUG
BENCH_OUT   := build/bench/results-native.json
else
BENCH_BUILD := $(BENCH_DIR)
BENCH_OPT   := -O2 -DNDEBUG
BENCH_OUT   := build/bench/results.json
endif

bench:
	@$(ENSURE) $(BENCH_PKGS)
	cmake -S . -B $(BENCH_BUILD) -DCMAKE_BUILD_TYPE=Release -DCMAKE_CXX_FLAGS_RELEASE="$(BENCH_OPT)" \
	    -DSKM_BENCH=ON -DSKM_VALGRIND=OFF -DSKM_WERROR=$(WERROR)
	cmake --build $(BENCH_BUILD) -j $(JOBS) --target skinned-mesh-bench
	mkdir -p build/bench
	@echo "flags: $(BENCH_OPT)"
	@lscpu | grep -E '^(Model name|CPU\(s\)|Thread|Core|Socket|L1d|L2|L3|Hypervisor)' || true
	@# BENCH_ARGS split at spaces and nothing else: no character in it is the shell's.
	@args='$(subst ','\'',$(value BENCH_ARGS))'; set -f; set -- $$args; set -x; \
	$(BENCH_BUILD)/bench/skinned-mesh-bench --benchmark_out=$(BENCH_OUT) \
	    --benchmark_out_format=json "$$@"

clean:
	rm -rf $(BUILD_DIR)
