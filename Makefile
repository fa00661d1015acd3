# Two entry points: `make run` and `make test`. Both install what is missing first.
JOBS ?= $(shell nproc)
BUILD ?= build
ASAN_BUILD ?= build-asan
FUZZ_BUILD ?= build-fuzz
FUZZ_SECONDS ?= 60
FUZZ ?=
ARGS ?=

.PHONY: all deps build build-asan test test-plain test-asan run bench shot fuzz clean

all: build

deps:
	@scripts/install-deps

build: deps
	@cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
	@cmake --build $(BUILD) -j $(JOBS)

build-asan: deps
	@cmake -S . -B $(ASAN_BUILD) -DCMAKE_BUILD_TYPE=Debug -DBRELLOX_SANITIZE=ON -DBRELLOX_BENCH=OFF >/dev/null
	@cmake --build $(ASAN_BUILD) -j $(JOBS)

test-plain: build
	@cd $(BUILD) && ctest --output-on-failure -j $(JOBS)

test-asan: build-asan
	@cd $(ASAN_BUILD) && ctest --output-on-failure -j $(JOBS)

# Every test twice: an optimised build and one under AddressSanitizer + UBSan.
test: test-plain test-asan

run: build
	@if [ -x $(BUILD)/brellox ]; then ./$(BUILD)/brellox $(ARGS); \
	else echo "build/brellox is not part of this build yet"; fi

# A PNG of the program's window under a private X server: make shot ARGS="--settings show.json"
# (OUT=path for another file than build/shot.png).
OUT ?= $(BUILD)/shot.png
shot: build
	@scripts/shot --out $(OUT) -- ./$(BUILD)/brellox $(ARGS)

bench: build
	@for b in $(BUILD)/bench_*; do [ -x "$$b" ] && "$$b"; done

# libFuzzer on every parser of outside input (not part of `make test`): each target in tests/fuzz/
# for FUZZ_SECONDS, or only those named in FUZZ ("json osc_line"). Built with clang against
# libstdc++, like the system's libraries the program's modules link with.
fuzz: deps
	@cmake -S . -B $(FUZZ_BUILD) -DCMAKE_CXX_COMPILER=clang++-16 -DCMAKE_BUILD_TYPE=Debug -DBRELLOX_FUZZ=ON \
		-DBRELLOX_BENCH=OFF >/dev/null
	@cmake --build $(FUZZ_BUILD) -j $(JOBS) --target fuzz_targets
	@scripts/run-fuzz $(FUZZ_BUILD) $(FUZZ_SECONDS) $(FUZZ)

clean:
	rm -rf $(BUILD) $(ASAN_BUILD) $(FUZZ_BUILD)
