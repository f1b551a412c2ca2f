# Set-up, build and tests on a fresh Debian 12 machine:
#   make run    installs what is missing, builds, starts the GUI
#   make test   installs what is missing, builds, runs every test
# The one list of Debian packages the project needs, for building, testing,
# benchmarking and the media round-trip suite.
PACKAGES := cmake make g++ pkg-config libgtest-dev libgmock-dev \
	qt6-base-dev qt6-base-dev-tools qt6-qpa-plugins libgl-dev libcli11-dev \
	fonts-ipafont-gothic fontconfig \
	genisoimage xorriso mtools util-linux time hyperfine \
	clang libclang-rt-14-dev

BUILD ?= build
JOBS ?= $(shell nproc)
SUDO := $(shell [ "$$(id -u)" = 0 ] || echo sudo)

.PHONY: deps configure build test run bench fuzz screenshots test-asan clean

deps:
	@missing=$$(for p in $(PACKAGES); do \
	    dpkg-query -W -f='$${Status}\n' $$p 2>/dev/null | grep -q '^install ok installed' || echo $$p; \
	  done); \
	if [ -n "$$missing" ]; then \
	  echo "installing:" $$missing; \
	  $(SUDO) env DEBIAN_FRONTEND=noninteractive apt-get update -q && \
	  $(SUDO) env DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends $$missing; \
	fi

configure: deps
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo

build: configure
	cmake --build $(BUILD) -j$(JOBS)

test: build
	ctest --test-dir $(BUILD) --output-on-failure -j$(JOBS)

run: build
	@if [ -x $(BUILD)/app/rnmap95 ]; then exec $(BUILD)/app/rnmap95; \
	else $(BUILD)/cli/rnmap --help; fi

clean:
	rm -rf $(BUILD)
