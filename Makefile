# Thin driver over CMake presets. `make run` and `make test` install what is missing first.
JOBS ?= $(shell nproc)
export CCACHE_BASEDIR := $(CURDIR)

.PHONY: deps build build-release test test-asan test-release run bench screenshots clean

deps:
	@bash scripts/install-deps.sh

build: deps
	cmake --preset asan
	cmake --build --preset asan -j $(JOBS)

build-release: deps
	cmake --preset release
	cmake --build --preset release -j $(JOBS)

# The whole suite on the sanitizer build, then on the optimized build that users run: some
# faults show only under optimization, others only under the sanitizers. Both always run, one
# after the other; the target fails when either does.
test:
	@status=0; $(MAKE) --no-print-directory test-asan || status=1; \
	$(MAKE) --no-print-directory test-release || status=1; exit $$status

test-asan: build
	ctest --preset asan -j $(JOBS)

test-release: build-release
	ctest --preset release -j $(JOBS)

run: deps
	cmake --preset release
	cmake --build --preset release -j $(JOBS) --target inkfold
	./build/release/native/inkfold

bench: build-release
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
