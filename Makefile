# Thin wrapper over the CMake presets. `make test` is all a fresh machine needs.
APP_HOST ?= zorvant.example.com
WINEPREFIX_TESTS := $(CURDIR)/build/windows/wine-prefix

FUZZ_SECONDS ?= 30

.PHONY: deps build test demo bench fuzz sign clean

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

fuzz: deps
	@cmake --preset fuzz >/dev/null
	@cmake --build --preset fuzz
	@for target in fuzz_paths fuzz_path_list fuzz_quoting fuzz_environment; do \
		mkdir -p build/fuzz/corpus/$$target; \
		echo "== $$target ($(FUZZ_SECONDS) s)"; \
		build/fuzz/$$target -max_total_time=$(FUZZ_SECONDS) -print_final_stats=1 build/fuzz/corpus/$$target \
			2>build/fuzz/$$target.log || { tail -40 build/fuzz/$$target.log; exit 1; }; \
		grep -E "stat::number_of_executed_units|stat::new_units_added" build/fuzz/$$target.log; \
	done

# The certificate is named here; its password comes from SIGN_PASSWORD in the
# environment only.
sign: build
	@SIGN_CERT="$(SIGN_CERT)" scripts/sign.sh build/windows/windows-launcher.exe build/signed/windows-launcher.exe

clean:
	rm -rf build
