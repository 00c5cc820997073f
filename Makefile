# Thin driver over CMake presets. `make run` and `make test` install what is missing first.
JOBS ?= $(shell nproc)
export CCACHE_BASEDIR := $(CURDIR)

.PHONY: deps build test run bench clean

deps:
	@bash scripts/install-deps.sh

build: deps
	cmake --preset asan
	cmake --build --preset asan -j $(JOBS)

test: build
	ctest --preset asan -j $(JOBS)

run: deps
	cmake --preset release
	cmake --build --preset release -j $(JOBS) --target inkfold
	./build/release/native/inkfold

bench: deps
	cmake --preset release
	cmake --build --preset release -j $(JOBS)
	bash bench/run-all.sh build/release

clean:
	rm -rf build
