# quarn: a thin wrapper around CMake and Ninja.
#   make        builds build/quarn
#   make demo   builds, then runs the examples (examples/run_demo.sh)
#   make test   installs missing test dependencies (tests/deps.txt), then
#               builds and runs the whole suite twice: normally (build/)
#               and under AddressSanitizer + UBSan (build-asan/), then
#               fuzzes every reader for FUZZ_SECONDS each (build-fuzz/, clang)
#   make fuzz   fuzzes every reader for SECONDS each (default 600)
#   make install  installs into $(DESTDIR)$(PREFIX) (PREFIX=/usr/local):
#               bin/quarn, the manual page, bash completion, the examples
#               and libexec/quarn/ld for gcc -B$(PREFIX)/libexec/quarn
#   make package  builds a Debian package (build/quarn_*.deb) with CPack
#   make bench  builds, then times large generated links and compares quarn
#               with lld, GNU ld and mold on a generated i386 link of 5,000
#               objects (bench/run.sh; SIZES="500 2000 5000 20000" for more
#               sizes, SIZES= to skip the comparison, RUNS=n runs of each)

BUILD      ?= build
ASAN_BUILD ?= build-asan
FUZZ_BUILD ?= build-fuzz
FUZZ_SECONDS ?= 15
SECONDS    ?= 600
JOBS       ?= $(shell nproc 2>/dev/null || echo 4)
SIZES      ?= 5000
RUNS       ?=
PREFIX     ?= /usr/local

.PHONY: all build demo test test-normal test-asan test-fuzz fuzz fuzz-build deps bench clean install package

all: build

build:
	cmake -S . -B $(BUILD) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
	ninja -C $(BUILD)

demo: build
	QUARN="$(CURDIR)/$(BUILD)/quarn" bash examples/run_demo.sh

deps:
	bash tests/install_deps.sh

test: deps
	$(MAKE) test-normal
	$(MAKE) test-asan
	$(MAKE) test-fuzz

test-normal:
	cmake -S . -B $(BUILD) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQUARN_REQUIRE_GTEST=ON
	ninja -C $(BUILD)
	cd $(BUILD) && ctest --output-on-failure -j$(JOBS)

# The linker frees almost nothing by design, so leak reports are off.
test-asan:
	cmake -S . -B $(ASAN_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQUARN_SANITIZE=ON -DQUARN_REQUIRE_GTEST=ON
	ninja -C $(ASAN_BUILD)
	cd $(ASAN_BUILD) && ASAN_OPTIONS=detect_leaks=0 UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1 \
		ctest --output-on-failure -j$(JOBS)

# libFuzzer entry points (tests/fuzz), one ctest per reader.
fuzz-build:
	cmake -S . -B $(FUZZ_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_COMPILER=clang++ \
		-DQUARN_TESTS=OFF -DQUARN_FUZZ=ON
	ninja -C $(FUZZ_BUILD)

test-fuzz: fuzz-build
	cmake -DQUARN_FUZZ_SECONDS=$(FUZZ_SECONDS) $(FUZZ_BUILD)
	cd $(FUZZ_BUILD) && ctest --output-on-failure -j$(JOBS) -L fuzz

fuzz: fuzz-build
	cmake -DQUARN_FUZZ_SECONDS=$(SECONDS) $(FUZZ_BUILD)
	cd $(FUZZ_BUILD) && ctest --output-on-failure -j$(JOBS) -L fuzz

install: build
	DESTDIR="$(DESTDIR)" cmake --install $(BUILD) --prefix "$(PREFIX)"

package: build
	cd $(BUILD) && cpack -G DEB

bench: build
	bash bench/run.sh $(BUILD)/quarn --sizes "$(SIZES)" $(if $(RUNS),--runs $(RUNS))

clean:
	rm -rf $(BUILD) $(ASAN_BUILD) $(FUZZ_BUILD)
