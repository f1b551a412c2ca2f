# Set-up, build and tests on a fresh Debian 12 machine:
#   make run    installs what building and running need, builds the two
#               programs, starts the GUI
#   make test   installs the test tools too, builds everything, runs every
#               test, then the sanitizer tree's tests and a short fuzzing run
#   make bench  builds, then measures rnmap against the floor (BIG=1 adds a
#               run at 1,000,000 files; BENCH_ARGS passes more options)
#   make bench-disc  the restore of a 100,000-file image into a copy against
#               bsdtar -x of the same image (DISC_ARGS passes more options)
# What building and running need: the compiler and its cache, Qt with its
# translation tools, CLI11, libarchive (reading images), libisofs (writing
# them), and the fonts the dialogs are drawn with.
RUN_PACKAGES := cmake make g++ pkg-config ccache \
	qt6-base-dev qt6-base-dev-tools qt6-qpa-plugins libgl-dev libcli11-dev \
	qt6-tools-dev qt6-l10n-tools qt6-translations-l10n \
	fonts-ipafont-gothic fonts-dejavu-core fontconfig \
	libarchive-dev libisofs-dev
# What the tests, the sanitizer tree, the fuzzers, the media round trips and
# the benchmarks add.
TEST_PACKAGES := $(RUN_PACKAGES) libgtest-dev libgmock-dev \
	libarchive-tools genisoimage xorriso mtools util-linux time hyperfine \
	clang libclang-rt-14-dev python3

BUILD ?= build
ASAN_BUILD ?= build-asan
FUZZ_BUILD ?= build-fuzz
FUZZ_TIME ?= 300
FUZZ_TARGETS := info_reader_fuzz names_fuzz
JOBS ?= $(shell nproc)
SUDO := $(shell [ "$$(id -u)" = 0 ] || echo sudo)

.PHONY: deps deps-run configure build test run translations bench bench-disc fuzz fuzz-build fuzz-smoke screenshots test-asan clean

# Installs those of the packages given that are missing.
define install_missing
	@missing=$$(for p in $(1); do \
	    dpkg-query -W -f='$${Status}\n' $$p 2>/dev/null | grep -q '^install ok installed' || echo $$p; \
	  done); \
	if [ -n "$$missing" ]; then \
	  echo "installing:" $$missing; \
	  $(SUDO) env DEBIAN_FRONTEND=noninteractive apt-get update -q && \
	  $(SUDO) env DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends $$missing; \
	fi
endef

deps:
	$(call install_missing,$(TEST_PACKAGES))

deps-run:
	$(call install_missing,$(RUN_PACKAGES))

configure: deps
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DRNMAP_TESTS=ON

build: configure
	cmake --build $(BUILD) -j$(JOBS)

# Builds every test, runs them, then runs the core, engine and CLI tests
# again in a sanitizer tree and fuzzes each fuzz target for a while.
test: build
	ctest --test-dir $(BUILD) --output-on-failure -j$(JOBS)
	$(MAKE) test-asan
	$(MAKE) fuzz-smoke

# Every core, engine and CLI test once more under AddressSanitizer and
# UndefinedBehaviorSanitizer (the dialogs are left out to save time).
test-asan: deps
	cmake -S . -B $(ASAN_BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DRNMAP_SANITIZE=ON -DRNMAP_GUI=OFF \
	  -DRNMAP_TESTS=ON
	cmake --build $(ASAN_BUILD) -j$(JOBS)
	ctest --test-dir $(ASAN_BUILD) --output-on-failure -j$(JOBS)

# The libFuzzer targets, built with clang in their own tree; each runs
# FUZZ_TIME seconds from the committed seed corpus (new finds go to the build
# tree, never into the repository).
fuzz-build: deps
	CC=clang CXX=clang++ cmake -S . -B $(FUZZ_BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo \
	  -DRNMAP_FUZZ=ON -DRNMAP_GUI=OFF \
	  -DCMAKE_CXX_FLAGS="-fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=undefined"
	cmake --build $(FUZZ_BUILD) -j$(JOBS) --target $(FUZZ_TARGETS)

fuzz: fuzz-build
	@for t in $(FUZZ_TARGETS); do \
	  mkdir -p $(FUZZ_BUILD)/corpus/$$t && \
	  echo "fuzzing $$t for $(FUZZ_TIME) s" && \
	  $(FUZZ_BUILD)/fuzz/$$t -max_total_time=$(FUZZ_TIME) -print_final_stats=1 \
	    $(FUZZ_BUILD)/corpus/$$t fuzz/corpus/$${t%_fuzz} || exit 1; \
	done

fuzz-smoke:
	$(MAKE) fuzz FUZZ_TIME=30

# The two programs only: no test is built, so no test tool is needed.
run: deps-run
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DRNMAP_TESTS=OFF
	cmake --build $(BUILD) -j$(JOBS) --target rnmap rnmap95
	exec $(BUILD)/app/rnmap95

bench: build
	python3 bench/run_bench.py --build $(BUILD) $(if $(BIG),--big) $(BENCH_ARGS)

bench-disc: build
	python3 bench/disc_bench.py --build $(BUILD) $(DISC_ARGS)

# The dialogs rendered to PNG (offscreen, no display needed) for the README.
screenshots: build
	QT_QPA_PLATFORM=offscreen $(BUILD)/app/rnmap95_screenshots docs/screenshots

# The English translation's source brought up to date with the texts in the
# code (new texts come in unfinished, to be translated in the .ts file).
translations: configure
	cmake --build $(BUILD) --target rnmap_res_qt_lupdate

clean:
	rm -rf $(BUILD)
