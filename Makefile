# make run: install what is missing, build, start Tarvelo.
# make test: the same build, then every test.
# make bench: the same build, then every benchmark and one table.
# make install: the same build, then the program, its desktop entry and
# icons under PREFIX (DESTDIR is honoured too).
BUILD ?= build
PREFIX ?= /usr/local
WERROR := $(if $(CI),ON,OFF)

.PHONY: all deps test-deps build run test install bench clean

all: build

deps:
	scripts/install-deps

build: deps
	cmake -S . -B $(BUILD) -DTARVELO_WERROR=$(WERROR) >/dev/null
	cmake --build $(BUILD) -j$$(nproc)

run: build
	$(BUILD)/tarvelo

# What only the tests need, and the sanitized unit tests, come here only,
# so that make run doesn't wait for them.
test: test-deps build
	cmake --build $(BUILD) -j$$(nproc) --target unit_tests_sanitized
	cd $(BUILD) && ctest --output-on-failure -j2

test-deps:
	scripts/install-deps --test

bench: test-deps build
	PATH="$(CURDIR)/.tools/node/bin:$$PATH" bench/all

install: build
	cmake --install $(BUILD) --prefix $(PREFIX)

clean:
	rm -rf $(BUILD)
