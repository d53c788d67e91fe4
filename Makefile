# make run: set up, build and start the application.  make test: set up, build and run every test.
BUILD ?= build
JOBS ?= $(shell nproc)
# Deployment settings (see config/README.md); empty means the documented defaults.
KIVO_UPDATE_ENDPOINTS ?=
KIVO_UPDATE_PUBKEY ?=
CMAKE_SETTINGS = $(if $(KIVO_UPDATE_ENDPOINTS),-DKIVO_UPDATE_ENDPOINTS="$(KIVO_UPDATE_ENDPOINTS)") \
                 $(if $(KIVO_UPDATE_PUBKEY),-DKIVO_UPDATE_PUBKEY="$(KIVO_UPDATE_PUBKEY)")

.PHONY: bootstrap ui configure app build run test unit-test ui-test panel-test scripts-test panel-e2e-test e2e-test sanitize-test bench lint format clean

bootstrap:
	@scripts/bootstrap

ui: bootstrap
	@cd ui && VITE_UPDATE_HOST="$(KIVO_UPDATE_ENDPOINTS)" npm run --silent build

configure: ui
	@cmake --preset default $(CMAKE_SETTINGS) >/dev/null

# The program alone, with the interface it embeds: what make run needs, without the tests and benchmarks.
app: configure
	@cmake --build $(BUILD) -j $(JOBS) --target kivo-zaduva

build: configure
	@cmake --build $(BUILD) -j $(JOBS)

run: app
	@scripts/run-app $(BUILD)/kivo-zaduva

unit-test: build
	@ctest --test-dir $(BUILD) -j $(JOBS) --output-on-failure

ui-test: bootstrap
	@cd ui && npm run --silent test

# The mobile panel's pure parts, from the very files the server compiles in.
panel-test:
	@TZ=Europe/Istanbul node --test tests/panel/

# The end-to-end runner itself, against small test files that pass, fail, or pass only when run again,
# and the include check against small source trees.
scripts-test: bootstrap
	@node --test tests/scripts/

# The desktop window, then the mobile panel on a phone (Chromium emulating one, and WebKit's MiniBrowser).
e2e-test: build
	@scripts/e2e $(BUILD)/kivo-zaduva tests/e2e/desktop/*.test.mjs tests/e2e/panel/*.test.mjs

panel-e2e-test: build
	@scripts/e2e $(BUILD)/kivo-zaduva tests/e2e/panel/*.test.mjs

sanitize-test: ui
	@cmake --preset sanitize $(CMAKE_SETTINGS) >/dev/null
	@cmake --build build-sanitize -j $(JOBS)
	@ctest --test-dir build-sanitize -j $(JOBS) --output-on-failure

test: unit-test ui-test panel-test scripts-test e2e-test

# The native benchmarks, then the window's, one file at a time so that no two measure at once.
bench: build
	@for b in $(BUILD)/bench/*; do [ -x "$$b" ] && "$$b"; done
	@for b in tests/e2e/desktop/*.bench.mjs; do KIVO_E2E_JOBS=1 KIVO_E2E_RETRIES=0 scripts/e2e $(BUILD)/kivo-zaduva "$$b"; done

# The code's habits: formatting, clang-tidy over src/ (on the build's compile_commands.json: build
# first), ESLint and Prettier, and the modules' include rule.
lint: bootstrap
	@JOBS=$(JOBS) scripts/lint $(BUILD)

# Formats the tree as make lint expects it.
format: bootstrap
	@JOBS=$(JOBS) scripts/format

clean:
	rm -rf build build-sanitize build-release ui/dist
