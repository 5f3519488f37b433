# Vantorel Orrivel: `make run` and `make test` each do their own set-up.
JOBS ?= $(shell nproc)
BUILD ?= build
ASAN_BUILD ?= build-asan
FUZZ_SECONDS ?= 600

.PHONY: all setup build build-asan test test-unit test-integration test-e2e fuzz run bench clean install-desktop-entry

all: build

setup:
	@bash scripts/setup.sh

build: setup
	@bash scripts/build.sh $(BUILD)

build-asan: setup
	@VO_SANITIZE=ON VO_BUILD_SHELL=OFF bash scripts/build.sh $(ASAN_BUILD)

test: build build-asan
	@bash scripts/test.sh $(BUILD) $(ASAN_BUILD)

test-unit: build
	@cd $(BUILD) && ctest -L unit -j $(JOBS) --output-on-failure

test-integration: build
	@cd $(BUILD) && ctest -L integration -j $(JOBS) --output-on-failure

test-e2e: build
	@cd $(BUILD) && ctest -L e2e --output-on-failure

# The fuzz targets for FUZZ_SECONDS each (clang, libFuzzer; build-fuzz/).
fuzz: setup
	@bash scripts/fuzz.sh $(FUZZ_SECONDS)

run: build
	@bash scripts/run.sh $(BUILD)

install-desktop-entry: build
	@bash scripts/install-desktop-entry.sh $(BUILD)

bench: build
	@bash bench/run.sh $(BUILD)
	@bash bench/page/run.sh

clean:
	rm -rf $(BUILD) $(ASAN_BUILD) build-fuzz
