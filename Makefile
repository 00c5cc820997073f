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
# Each state in its own language at the pictures' size, then every state in English, Korean
# and German (<state>.<language>.png) and again at the smallest content the window allows
# (<state>.<language>@540x470.png).
SCREENSHOT_RUN = QT_QPA_PLATFORM=xcb QT_FONT_DPI=96 QT_SCALE_FACTOR=1 xvfb-run -a -s "-screen 0 1280x1024x24" \
	./build/asan/tests/screenshots/screenshots
screenshots: deps
	cmake --preset asan
	cmake --build --preset asan -j $(JOBS) --target screenshots
	$(SCREENSHOT_RUN) $(SCREENSHOT_DIR)
	for language in en ko de; do \
		$(SCREENSHOT_RUN) --language $$language $(SCREENSHOT_DIR) || exit 1; \
		$(SCREENSHOT_RUN) --language $$language --size 540x470 $(SCREENSHOT_DIR) || exit 1; \
	done

clean:
	rm -rf build
