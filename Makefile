# Thin wrapper over the CMake presets. `make test` is all a fresh machine needs.
APP_HOST ?= zorvant.example.com
WINEPREFIX_TESTS := $(CURDIR)/build/windows/wine-prefix

.PHONY: deps build test demo bench clean

deps:
	@scripts/install-deps.sh

build: deps
	@cmake --preset windows -DAPP_HOST=$(APP_HOST) >/dev/null
	@cmake --build --preset windows --target windows-launcher
	@echo "Built build/windows/windows-launcher.exe for https://$(APP_HOST)/"

test: deps
	@cmake --preset native >/dev/null
	@cmake --build --preset native
	@cmake --preset windows -DAPP_HOST=$(APP_HOST) >/dev/null
	@cmake --build --preset windows
	@status=0; \
	ctest --preset native || status=1; \
	ctest --preset windows || status=1; \
	WINEPREFIX=$(WINEPREFIX_TESTS) wineserver -k 2>/dev/null || true; \
	exit $$status

demo: deps
	@cmake --preset windows -DAPP_HOST=$(APP_HOST) >/dev/null
	@cmake --build --preset windows --target windows-launcher recorder
	@scripts/demo.sh build/windows

bench: deps
	@cmake --preset windows -DAPP_HOST=$(APP_HOST) >/dev/null
	@cmake --build --preset windows --target launcher-bench
	@WINEPREFIX=$(WINEPREFIX_TESTS) tests/e2e/run-under-wine.sh build/windows/launcher-bench.exe; \
	status=$$?; WINEPREFIX=$(WINEPREFIX_TESTS) wineserver -k 2>/dev/null || true; exit $$status

clean:
	rm -rf build
