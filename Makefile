# make run   — set up, build, install the VST3 into ~/.vst3 and open it in our host window
# make test  — set up, build and run every test: `check`, then the sanitizer runs and a short
#              fuzzing run (what CI runs)
# make check — set up, build and run the normal test suites only
# make lint  — check the C++ formatting, the includes between folders, and the page's ESLint and
#              Prettier (scripts/lint --fix mends)
# make build — build only; the bundle lands in build/Rigshot_artefacts/Release/VST3/Rigshot.vst3
# make bench — the benchmarks, each beside its baseline from the same run

BUILD_DIR ?= build
BUILD_TYPE ?= Release
JOBS ?= $(shell nproc)
BUNDLE := $(BUILD_DIR)/Rigshot_artefacts/$(BUILD_TYPE)/VST3/Rigshot.vst3
HOST := $(BUILD_DIR)/RigshotHost_artefacts/$(BUILD_TYPE)/Rigshot Host

.PHONY: setup configure build check test run install clean bench lint

setup:
	@bash scripts/setup

configure: setup
	@if [ ! -f "$(BUILD_DIR)/build.ninja" ]; then \
		cmake -S . -B "$(BUILD_DIR)" -G Ninja -DCMAKE_BUILD_TYPE=$(BUILD_TYPE); \
	fi

build: configure
	cmake --build "$(BUILD_DIR)" -j $(JOBS)

check: build
	cd "$(BUILD_DIR)" && ctest -j $(JOBS) --output-on-failure

test: lint check
	$(MAKE) test-sanitize
	$(MAKE) fuzz-smoke

lint: setup
	bash scripts/lint

# Benchmarks print each figure beside a baseline measured in the same run, and the ratios.
# Run them on an idle machine; CI does not.
# The session benchmark hosts the built bundle and opens its editor, so it runs under Xvfb; on a
# busy machine the editor's catching up alone can take minutes, hence the longer limit.
SESSION_BENCHMARK := $(BUILD_DIR)/tests/rigshot_session_benchmark_artefacts/$(BUILD_TYPE)/rigshot_session_benchmark

bench: configure
	cmake --build "$(BUILD_DIR)" -j $(JOBS) --target rigshot_benchmarks
	"$(BUILD_DIR)/tests/rigshot_benchmarks"
	cmake --build "$(BUILD_DIR)" -j $(JOBS) --target rigshot_session_benchmark
	RIGSHOT_VST3="$(abspath $(BUNDLE))" RIGSHOT_GUI_TEST_TIMEOUT="$${RIGSHOT_GUI_TEST_TIMEOUT:-1200}" \
		scripts/run-gui-test "$(SESSION_BENCHMARK)"
	cd page && npm run bench

install: build
	mkdir -p "$(HOME)/.vst3"
	rm -rf "$(HOME)/.vst3/Rigshot.vst3"
	cp -r "$(BUNDLE)" "$(HOME)/.vst3/"

# make package — build, then pack the bundle into $(BUILD_DIR)/package: a .deb that installs it to
#                /usr/lib/vst3 and a .tar.gz to unpack into ~/.vst3
.PHONY: package
package: build
	bash scripts/package "$(BUNDLE)" "$(BUILD_DIR)/package"

run: install
	cmake --build "$(BUILD_DIR)" -j $(JOBS) --target RigshotHost
	RIGSHOT_VST3="$(HOME)/.vst3/Rigshot.vst3" "$(HOST)"

clean:
	rm -rf "$(BUILD_DIR)"

# Sanitizer and fuzz runs, built with clang-14 in build-asan (AddressSanitizer + UBSan, fuzz
# targets) and build-tsan (ThreadSanitizer).
FUZZ_SECONDS ?= 60
FUZZ_SMOKE_SECONDS ?= 12

.PHONY: test-sanitize fuzz fuzz-smoke

test-sanitize: setup
	bash scripts/test-sanitize

fuzz: setup
	bash scripts/fuzz $(FUZZ_SECONDS)

# The smoke run replays every seed and every crash kept in tests/fuzz/corpus, then mutates from a
# fixed seed; `make fuzz` searches with fresh seeds for longer.
fuzz-smoke: setup
	FUZZ_SEED=1 bash scripts/fuzz $(FUZZ_SMOKE_SECONDS)
