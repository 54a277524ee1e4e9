# make run: install what is missing, build, start Tarvelo.
# make test: the same build, then every test.
BUILD ?= build
WERROR := $(if $(CI),ON,OFF)

.PHONY: all deps build run test bench clean

all: build

deps:
	scripts/install-deps

build: deps
	cmake -S . -B $(BUILD) -DTARVELO_WERROR=$(WERROR) >/dev/null
	cmake --build $(BUILD) -j$$(nproc)

run: build
	$(BUILD)/tarvelo

test: build
	cd $(BUILD) && ctest --output-on-failure -j2

clean:
	rm -rf $(BUILD) ui/vendor fonts/*.ttf
