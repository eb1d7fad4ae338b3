# The two commands of the README. Both install what is missing, configure and build first.
PRESET ?= default
JOBS ?= $(shell nproc)
BUILD := build/$(PRESET)
# The intro, then the main menu. ARGS="--quickstart" goes straight into an offline match.
ARGS ?=
# `make fuzz`: every libFuzzer target for FUZZ_SECONDS, FUZZ_JOBS at a time.
FUZZ_SECONDS ?= 30
FUZZ_JOBS ?= $(JOBS)

.PHONY: play test build deps fuzz

play: build
	./$(BUILD)/client/brindlemar $(ARGS)

test: build
	ctest --test-dir $(BUILD) --output-on-failure -j $(JOBS)

build: deps
	cmake --preset $(PRESET) >/dev/null
	cmake --build $(BUILD) -j $(JOBS)

fuzz: deps
	cmake --preset fuzz >/dev/null
	cmake --build build/fuzz -j $(JOBS) --target fuzzers
	scripts/run-fuzzers build/fuzz $(FUZZ_SECONDS) $(FUZZ_JOBS)

deps:
	@scripts/install-deps
