# make        installs what the build needs (when missing), configures and builds
# make test   builds and runs every test, then the host tests again under the sanitizers
# make fuzz   runs the fuzzers for FUZZ_SECONDS each (default 60); not part of make test
# make run    runs unpaint on the default desktop and shows the desktop before and after
# make bench  prints the benchmark figures
# make install PREFIX=DIR   installs the kit for building other commands
# make package  makes the kit a Debian package in build/package/

BUILD ?= build
# The host code again under AddressSanitizer and UndefinedBehaviorSanitizer.
SAN_BUILD ?= build-asan
SAN_ENV := ASAN_OPTIONS=abort_on_error=0:detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
FUZZ_SECONDS ?= 60
PREFIX ?= /usr/local
JOBS ?= $(shell nproc)
# The build's own make runs below this one; its directory changes are noise here.
MAKEFLAGS += --no-print-directory
# Debian packages the build needs: the 32-bit compiler support and its libgcc, the
# CPU emulator, the ELF and DWARF readers, the command-line parser, JSON, the test
# framework, the debugger and the profile annotator the tests drive, the reference the
# math tests measure against, the shell completion and the manual page formatter the
# kit's test tries, the build tools, and the plugin headers of the machine's g++ (12)
# for the kit's format check.
PACKAGES := g++ g++-multilib cmake make pkg-config libunicorn-dev libelf-dev libdw-dev \
            libcli11-dev nlohmann-json3-dev libgtest-dev gdb valgrind libmpfr-dev \
            bash-completion groff-base gcc-12-plugin-dev
# What `make bench` needs besides: the user-mode emulator that runs the peer programs.
BENCH_PACKAGES := qemu-user
# What `make fuzz` needs besides: clang with libFuzzer and its sanitizer runtimes.
FUZZ_PACKAGES := clang-14 libclang-rt-14-dev

.PHONY: all deps bench-deps configure test sanitized run bench fuzz install package clean

all: configure
	cmake --build $(BUILD) -j$(JOBS)

# Installs those of the Debian packages $(1) that are missing.
define install_missing
	@missing=$$(for p in $(1); do \
	    dpkg-query -W -f='$${Status}' $$p 2>/dev/null | grep -q 'ok installed' || echo $$p; done); \
	if [ -n "$$missing" ]; then \
	    echo "installing:" $$missing; \
	    apt-get update -qq && DEBIAN_FRONTEND=noninteractive apt-get install -y -qq $$missing; \
	fi
endef

deps:
	$(call install_missing,$(PACKAGES))

bench-deps:
	$(call install_missing,$(BENCH_PACKAGES))

configure: deps
	@[ -f $(BUILD)/CMakeCache.txt ] || cmake -S . -B $(BUILD)

test: all sanitized
	ctest --test-dir $(BUILD) --output-on-failure -j$(JOBS) --timeout 300
	$(SAN_ENV) ctest --test-dir $(SAN_BUILD) --output-on-failure -j$(JOBS) --timeout 300 -E '^kit$$'

# The host tests and the target tests (run by the sanitized qevos) on the first
# build's images; the kit's test needs no second run.
sanitized: all
	@[ -f $(SAN_BUILD)/CMakeCache.txt ] || \
	    cmake -S . -B $(SAN_BUILD) -DQEVOS_SANITIZE=ON -DQEVOS_IMAGES_FROM=$(abspath $(BUILD))
	cmake --build $(SAN_BUILD) -j$(JOBS) --target host_tests

fuzz: sanitized
	@$(MAKE) deps PACKAGES="$(FUZZ_PACKAGES)"
	FUZZ_SECONDS=$(FUZZ_SECONDS) bash fuzz/run.sh $(SAN_BUILD) $(BUILD)

# The demo needs the tool and the one image it runs, not the tests and benchmarks.
run: configure
	cmake --build $(BUILD) -j$(JOBS) --target qevos unpaint
	bash tools/run-demo.sh $(BUILD)

bench: all bench-deps
	cmake --build $(BUILD) -j$(JOBS) --target bench_peers
	bash bench/run.sh $(BUILD)

# The kit alone: the tool, the library, the drivers and their manual pages.
install: configure
	cmake --build $(BUILD) -j$(JOBS) --target kit
	cmake --install $(BUILD) --prefix $(PREFIX)

# The kit as a Debian package, in $(BUILD)/package/.
package: configure
	cmake --build $(BUILD) -j$(JOBS) --target kit
	cd $(BUILD) && cpack

clean:
	rm -rf $(BUILD) $(SAN_BUILD) build-fuzz
