# The project's commands. `demo`, `test` and `bench` first install missing Debian packages
# (scripts/install-deps.sh); a bare `make` only configures and builds, and installs nothing.
.PHONY: all deps build demo test bench clean

RELEASE := build/release
CONFIGURE_RELEASE := cmake -S . -B $(RELEASE) -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null

all: build

deps:
	@scripts/install-deps.sh

build:
	@$(CONFIGURE_RELEASE)
	@cmake --build $(RELEASE) -j $$(nproc)

# Only the showcase, kxdesk and the libraries they link, not the tests or the fuzz target.
demo: deps
	@$(CONFIGURE_RELEASE)
	@cmake --build $(RELEASE) -j $$(nproc) --target kxdemo kxdesk
	@$(RELEASE)/bin/kxdemo

test: deps
	@scripts/run-tests.sh

bench: deps
	@scripts/run-bench.sh

clean:
	rm -rf build
