# Thin driver over CMake presets. `make run` and `make test` install what is missing first.
JOBS ?= $(shell nproc)
export CCACHE_BASEDIR := $(CURDIR)

.PHONY: deps build test run bench screenshots clean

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

# Pictures of the windows under Xvfb, one <state>.png per named state.
SCREENSHOT_DIR ?= build/screenshots
screenshots: deps
	cmake --preset asan
	cmake --build --preset asan -j $(JOBS) --target screenshots
	QT_QPA_PLATFORM=xcb QT_FONT_DPI=96 QT_SCALE_FACTOR=1 xvfb-run -a -s "-screen 0 1280x1024x24" \
		./build/asan/tests/screenshots/screenshots $(SCREENSHOT_DIR)

clean:
	rm -rf build
