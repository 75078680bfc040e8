# make run   — set up, build, install the VST3 into ~/.vst3 and open it in our host window
# make test  — set up, build and run every test
# make build — build only; the bundle lands in build/Rigshot_artefacts/Release/VST3/Rigshot.vst3

BUILD_DIR ?= build
BUILD_TYPE ?= Release
JOBS ?= $(shell nproc)
BUNDLE := $(BUILD_DIR)/Rigshot_artefacts/$(BUILD_TYPE)/VST3/Rigshot.vst3
HOST := $(BUILD_DIR)/RigshotHost_artefacts/$(BUILD_TYPE)/Rigshot Host

.PHONY: setup configure build test run install clean

setup:
	@bash scripts/setup

configure: setup
	@if [ ! -f "$(BUILD_DIR)/build.ninja" ]; then \
		cmake -S . -B "$(BUILD_DIR)" -G Ninja -DCMAKE_BUILD_TYPE=$(BUILD_TYPE); \
	fi

build: configure
	cmake --build "$(BUILD_DIR)" -j $(JOBS)

test: build
	cd "$(BUILD_DIR)" && ctest --output-on-failure

install: build
	mkdir -p "$(HOME)/.vst3"
	rm -rf "$(HOME)/.vst3/Rigshot.vst3"
	cp -r "$(BUNDLE)" "$(HOME)/.vst3/"

run: install
	RIGSHOT_VST3="$(HOME)/.vst3/Rigshot.vst3" "$(HOST)"

clean:
	rm -rf "$(BUILD_DIR)"
