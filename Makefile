# SPDX-License-Identifier: LGPL-3.0-or-later
# TRX — set-up and everyday commands. `make demo` and `make test` do all set-up.
BUILD      ?= build
ASAN_BUILD ?= build-asan
TSAN_BUILD ?= build-tsan
JOBS       ?= $(shell nproc 2>/dev/null || echo 2)
PACKAGES   := g++ cmake ninja-build libicu-dev libboost-dev libgtest-dev pkgconf python3 chromium \
              python3-dev pybind11-dev python3-pytest nlohmann-json3-dev
PREFIX     ?= /usr/local
# What fuzz-smoke needs besides: clang and libFuzzer's runtime, which Debian ships apart from it.
FUZZ_PACKAGES := clang libclang-rt-dev
FUZZ_SECONDS  ?= 60

.PHONY: all deps build test test-asan test-tsan fuzz-smoke install demo bench clean

all: build

# Installs only what is missing; silent when everything is there.
deps:
	@missing=""; \
	for p in $(PACKAGES); do \
	  dpkg-query -W -f='$${Status}' $$p 2>/dev/null | grep -q 'install ok installed' || missing="$$missing $$p"; \
	done; \
	if [ -n "$$missing" ]; then \
	  echo "Installing:$$missing"; \
	  if [ "$$(id -u)" = 0 ]; then sudo=""; elif command -v sudo >/dev/null; then sudo=sudo; \
	  else echo "make deps: need root or sudo to install:$$missing" >&2; exit 1; fi; \
	  $$sudo apt-get update -qq && DEBIAN_FRONTEND=noninteractive $$sudo apt-get install -y -qq $$missing >/dev/null; \
	fi

$(BUILD)/build.ninja:
	cmake -S . -B $(BUILD) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null

build: deps $(BUILD)/build.ninja
	cmake --build $(BUILD) -j $(JOBS)

test: build
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS)

$(ASAN_BUILD)/build.ninja:
	cmake -S . -B $(ASAN_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=Debug -DTRX_SANITIZE=ON >/dev/null

test-asan: deps $(ASAN_BUILD)/build.ninja
	cmake --build $(ASAN_BUILD) -j $(JOBS)
	cd $(ASAN_BUILD) && ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 ctest --output-on-failure -j $(JOBS)

# Every fuzz target for FUZZ_SECONDS from its seeds; fails on any crash, leak or timeout.
fuzz-smoke: build
	@$(MAKE) --no-print-directory deps PACKAGES="$(FUZZ_PACKAGES)"
	TRX=$(BUILD)/trx tests/fuzz/run.sh --smoke $(FUZZ_SECONDS)

$(TSAN_BUILD)/build.ninja:
	cmake -S . -B $(TSAN_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTRX_SANITIZE_THREAD=ON >/dev/null

# Every test under ThreadSanitizer: the applicators that share one grammar on several threads
# (ParallelApplicators), the end-to-end cases and the rest; the first race reported fails the run.
test-tsan: deps $(TSAN_BUILD)/build.ninja
	cmake --build $(TSAN_BUILD) -j $(JOBS)
	cd $(TSAN_BUILD) && TSAN_OPTIONS=halt_on_error=1 ctest --output-on-failure -j $(JOBS)

# The command, the library, its headers, CMake and pkg-config packages, the man page and the docs.
install: build
	cmake --install $(BUILD) --prefix $(PREFIX)

demo: build
	$(BUILD)/trx -g examples/demo.trx --trace -I examples/demo.txt

# The benchmarks measure time and peak memory with GNU time, and instructions with perf when it
# works (bench/README.md). QUICK=1 leaves out the slow figures; BASE=COMMIT shows every figure next
# to that commit's build; CASES="load corpora" runs only those.
bench: build
	@[ -x /usr/bin/time ] || $(MAKE) --no-print-directory deps PACKAGES=time
	@command -v perf > /dev/null || $(MAKE) --no-print-directory deps PACKAGES=linux-perf || \
	  echo "make bench: without perf, instructions are not counted"
	bench/run.sh --build $(BUILD) $(if $(QUICK),--quick) $(if $(BASE),--base $(BASE)) $(CASES)

clean:
	rm -rf $(BUILD) $(ASAN_BUILD) $(TSAN_BUILD) build-fuzz
