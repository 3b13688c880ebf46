# make run    build the program and open its window
# make test   build everything and run every test
# Both install the Debian packages they need first (as root, or through sudo).

PRESET ?= default
BUILD_DIR := build/$(PRESET)
PREFIX ?= /usr/local

.PHONY: all deps test-deps configure build run test real-data test-real bench package package-arm64 \
	install clean

all: build

# A cross build needs its own compiler, libraries and emulator.
CROSS := $(filter aarch64,$(PRESET))

deps:
	@scripts/install-deps.sh $(if $(CROSS),aarch64,build)

test-deps:
	@scripts/install-deps.sh $(if $(CROSS),aarch64,test)

configure: deps
	@echo "== Configuring ($(BUILD_DIR))"
	cmake --preset $(PRESET)

build: configure
	@echo "== Building everything ($(BUILD_DIR))"
	cmake --build --preset $(PRESET)

# Only the program, not the tests.
run: configure
	@echo "== Building the program ($(BUILD_DIR))"
	cmake --build --preset $(PRESET) --target focale
	@echo "== Opening Focale telescopi"
	$(BUILD_DIR)/focale

test: test-deps build
	@echo "== Running the tests"
	@[ -f build/real-data/.unpacked ] || echo "== The tests on real pictures and FITS files are" \
	  "skipped: their data is not in build/real-data (make real-data fetches it, about 300 MB)"
	ctest --preset $(PRESET)

# Real pictures and FITS files from Debian's packages, unpacked under build/real-data.
real-data:
	@scripts/fetch-real-data.sh

# The same tests with the real data there: the real-picture solves among them.
test-real: real-data
	@scripts/install-deps.sh ci
	@$(MAKE) --no-print-directory test

package: build
	@echo "== Building the Debian package"
	cpack --config $(BUILD_DIR)/CPackConfig.cmake -B $(BUILD_DIR)/packages
	@ls -l $(BUILD_DIR)/packages/*.deb

# The same package for 64-bit ARM (Raspberry Pi), cross-built here.
package-arm64:
	@$(MAKE) --no-print-directory package PRESET=aarch64

install: build
	@echo "== Installing into $(PREFIX)"
	cmake --install $(BUILD_DIR) --prefix $(PREFIX)

bench:
	@scripts/install-deps.sh ci
	cmake --workflow --preset bench
	@for benchmark in build/bench/benchmarks/calculation/calculation*_benchmark \
	    build/bench/benchmarks/Unit1/Unit1_benchmark; do \
	  echo "== $$benchmark"; \
	  $$benchmark --benchmark_repetitions=5 --benchmark_report_aggregates_only=true || exit 1; \
	done

clean:
	rm -rf build
