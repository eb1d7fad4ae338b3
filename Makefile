# The two commands of the README. Both install what is missing, configure and build first.
PRESET ?= default
JOBS ?= $(shell nproc)
BUILD := build/$(PRESET)
# The intro, then the main menu. ARGS="--quickstart" goes straight into an offline match.
ARGS ?=

.PHONY: play test build deps

play: build
	./$(BUILD)/client/brindlemar $(ARGS)

test: build
	ctest --test-dir $(BUILD) --output-on-failure -j $(JOBS)

build: deps
	cmake --preset $(PRESET) >/dev/null
	cmake --build $(BUILD) -j $(JOBS)

deps:
	@scripts/install-deps
