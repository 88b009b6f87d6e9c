# Entry points for building, testing and running the app. `make test` is what
# CI runs on a fresh machine: it installs what is missing first.
BUILD := build
NATIVE_SOURCES = $(shell find native -name '*.cc' -o -name '*.h' 2>/dev/null)

.PHONY: setup build page native server serve test lint test-native test-page test-server test-browser test-desktop test-package package bench run clean format

setup:
	scripts/setup

page:
	npx vite build

$(BUILD)/build.ninja: CMakeLists.txt
	cmake -S . -B $(BUILD) -G Ninja

native: page $(BUILD)/build.ninja
	cmake --build $(BUILD)

# The sync server: one Node script, build/zelvaquip-server.
server:
	npx vite build -c vite.server.config.ts

build: setup
	$(MAKE) native
	$(MAKE) server

# Runs the sync server in the foreground (settings: ZQ_SERVER_* variables).
serve: server page
	$(BUILD)/zelvaquip-server serve

# Starts the app. A machine without a display gets told how to start it
# under a virtual one instead of a toolkit error.
run: build
	@if [ -z "$$DISPLAY" ] && [ -z "$$WAYLAND_DISPLAY" ]; then \
	  echo "run: no display (DISPLAY and WAYLAND_DISPLAY are unset). Start the app under Xvfb:"; \
	  echo "  xvfb-run -a -s '-screen 0 1280x1024x24' $(BUILD)/zelvaquip"; \
	  exit 1; \
	fi
	$(BUILD)/zelvaquip

lint:
	npx tsc --noEmit -p tsconfig.json
	npx eslint .
	@if [ -n "$(NATIVE_SOURCES)" ]; then clang-format --dry-run --Werror $(NATIVE_SOURCES); fi
	scripts/lint-native $(BUILD)

format:
	@if [ -n "$(NATIVE_SOURCES)" ]; then clang-format -i $(NATIVE_SOURCES); fi

test-native:
	ctest --test-dir $(BUILD) --output-on-failure -j2

# The sync client's tests start the built server.
test-page: server
	npx vitest run

test-server: server
	npx vitest run -c vitest.server.config.ts

test-browser: server
	@if ls tests/browser/*.test.ts >/dev/null 2>&1; then npx vitest run -c vitest.browser.config.ts; fi

test-desktop:
	@if ls tests/desktop/*.test.ts >/dev/null 2>&1; then scripts/with-display npx vitest run -c vitest.desktop.config.ts; fi

# Every suite runs even when an earlier one fails; the target fails if any did.
test: build
	@status=0; \
	for t in lint test-native test-page test-server test-browser test-desktop test-package; do \
	  echo "== $$t"; $(MAKE) --no-print-directory $$t || { echo "== $$t FAILED"; status=1; }; \
	done; exit $$status

bench: build
	@for b in $(BUILD)/native/*/*_bench $(BUILD)/native/*/*/*_bench; do [ -x "$$b" ] && { echo "== $$b"; "$$b"; }; done; true
	npx vitest bench --run
	@for s in bench/*.mjs; do [ -f "$$s" ] && { echo "== $$s"; node "$$s"; }; done; true

# Debian packages of the app and the server, in $(BUILD)/packages.
package: build
	rm -rf $(BUILD)/packages
	node packaging/stage-server.mjs $(BUILD) $(BUILD)/server-stage
	cd $(BUILD) && cpack -G DEB -B packages

test-package: package
	tests/package/check-packages $(BUILD)/packages

clean:
	rm -rf $(BUILD)
