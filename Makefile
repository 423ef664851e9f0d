# The two commands of the README, and a few for developers.
PRESET ?= release
JOBS ?= $(shell nproc)

.PHONY: run test deps build test-asan fuzz bench bench-ocr clean

# The program needs only itself and the page it carries; the tests, benchmarks and their
# fixtures are built by `make test`.
run: deps
	cmake --preset $(PRESET) >/dev/null
	cmake --build --preset $(PRESET) -j $(JOBS) --target velkora-tessaro
	./build/$(PRESET)/app/velkora-tessaro

test: deps build
	scripts/run-tests build/$(PRESET) --jobs $(JOBS)

deps:
	scripts/install-deps

build:
	cmake --preset $(PRESET) >/dev/null
	cmake --build --preset $(PRESET) -j $(JOBS)

test-asan: deps
	$(MAKE) build PRESET=asan
	scripts/run-tests build/asan --jobs $(JOBS)

fuzz:
	scripts/install-deps fuzz
	cmake --preset fuzz >/dev/null
	cmake --build --preset fuzz -j $(JOBS)
	scripts/run-fuzz build/fuzz $(FUZZ_SECONDS)

bench: deps
	$(MAKE) build PRESET=release
	./build/release/bench/vkr_bench $(BENCH_ARGS)

# The OCR field table (every report form as phone screenshots, per field and face) with a
# job's time beside one tesseract command-line pass, then whole OCR jobs, the engine limit
# and the worker's memory: minutes, on a quiet machine. TABLE_ARGS go to the field table
# (e.g. TABLE_ARGS="--filter sans --no-timing").
bench-ocr: deps
	$(MAKE) build PRESET=release
	cmake --build --preset release --target vkr_ocr_table_screenshots
	./build/release/bench-ocr/vkr_ocr_bench --field-table $(TABLE_ARGS)
	./build/release/bench-ocr/vkr_ocr_bench $(BENCH_ARGS)

clean:
	rm -rf build
