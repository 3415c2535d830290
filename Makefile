# Front door of the build: `make run` boots the simulated board, `make test` runs every test.
# Plain `make` builds everything without running anything.

JOBS ?= $(shell nproc)
CMAKE_FLAGS := -G Ninja -Wno-dev
BUILD := build
ASAN_BUILD := build-asan
STRESS_BUILD := build-stress
FIRMWARE_BUILD := build-firmware
CLANG_BUILD := build-clang
WEB_BUILD := build-web

.PHONY: all build asan stress firmware clang web deps run test test-normal test-asan test-stress test-firmware test-clang clean

all: build asan stress firmware clang web

deps:
	@bash tools/install-deps.sh

define configure_and_build
	@[ -f $(1)/build.ninja ] || cmake -S . -B $(1) $(CMAKE_FLAGS) $(2)
	@cmake --build $(1) -j $(JOBS) $(3)
endef

build:
	$(call configure_and_build,$(BUILD),-DLUMORA_VARIANT=normal)

# The slow variants build only what their suites run.
asan:
	$(call configure_and_build,$(ASAN_BUILD),-DLUMORA_VARIANT=asan,--target variant_tests)

stress:
	$(call configure_and_build,$(STRESS_BUILD),-DLUMORA_VARIANT=stress,--target variant_tests)

firmware:
	$(call configure_and_build,$(FIRMWARE_BUILD),-DLUMORA_FIRMWARE=ON -DCMAKE_TOOLCHAIN_FILE=tools/arm-none-eabi.cmake)

# The board for a browser page and for node (wasm32, emscripten): build-web/. Skipped, saying
# so, where emscripten is not installed. Debian's emscripten runs its tools with the system's
# node, which must find Debian's node modules.
WEB_ENV := NODE_PATH=/usr/share/nodejs
web:
	@if command -v em++ >/dev/null 2>&1; then \
	  [ -f $(WEB_BUILD)/build.ninja ] || $(WEB_ENV) emcmake cmake -S . -B $(WEB_BUILD) $(CMAKE_FLAGS); \
	  $(WEB_ENV) cmake --build $(WEB_BUILD) -j $(JOBS); \
	else \
	  echo "make web: emscripten (em++) is not installed; make deps installs it. The web build is skipped."; \
	fi

# The same host build compiled by clang, which keeps the tree free of constructs only GCC takes.
clang:
	$(call configure_and_build,$(CLANG_BUILD),-DLUMORA_VARIANT=normal -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++,--target variant_tests)

run: deps build
	./$(BUILD)/lumora $(ARGS)

# The slow variants run the suites where they find faults (the unit tests and the Python
# programs), not everything.
test: deps
	@$(MAKE) --no-print-directory all
	@$(MAKE) --no-print-directory test-firmware test-asan test-stress test-clang test-normal

test-normal: build
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS)

test-asan: asan
	cd $(ASAN_BUILD) && ctest --output-on-failure -j $(JOBS) -L 'unit|py'

test-stress: stress
	cd $(STRESS_BUILD) && ctest --output-on-failure -j $(JOBS) -L 'unit|py'

test-clang: clang
	cd $(CLANG_BUILD) && ctest --output-on-failure -j $(JOBS) -L 'unit|py'

test-firmware: firmware
	@cat $(FIRMWARE_BUILD)/firmware-size.txt

clean:
	rm -rf $(BUILD) $(ASAN_BUILD) $(STRESS_BUILD) $(FIRMWARE_BUILD) $(CLANG_BUILD) $(WEB_BUILD)
