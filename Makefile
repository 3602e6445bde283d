# Thin wrapper over the CMake presets. `make test` is all a fresh machine needs.
WINEPREFIX_TESTS := $(CURDIR)/build/windows/wine-prefix
# The product's identity comes from product.json (cmake/Product.cmake). Each
# setting in PRODUCT_SETTINGS (scripts/product/product.py declares them; make
# reads the list from build/product-settings.mk, which it makes first)
# overrides one of its keys for the build tree when given to make (`make build
# APP_HOST=app.example.org`), and given empty (`make build APP_HOST=`) returns
# that key to the file; a setting not given is not passed, so the build tree
# keeps what it has. Each value is taken as written ($(value ...): a "$" is
# not make's), and reaches cmake through the shell's environment, so its
# ; & ' ( ) $ pass unchanged.
PRODUCT_PYTHON := /usr/bin/python3
PRODUCT_SCRIPT := scripts/product/product.py
PRODUCT_FACTS := build/windows/generated/product-facts.json
.DEFAULT_GOAL := deps
build/product-settings.mk: $(PRODUCT_SCRIPT)
	@$(PRODUCT_PYTHON) $(PRODUCT_SCRIPT) make-include $@
-include build/product-settings.mk
PRODUCT_GIVEN := $(foreach setting,$(PRODUCT_SETTINGS),$(if $(filter command line,$(origin $(setting))),$(setting)))
$(foreach setting,$(PRODUCT_GIVEN),$(eval override $(setting) := $$(value $(setting))))
export $(PRODUCT_SETTINGS)
# RELEASE_TAG (release.yml hands the tag, v<version>): a tag that names another
# version than the build's stops the configuration, so nothing is built.
export RELEASE_TAG
# Every configuration names the way to sign (or none), so a cache never keeps
# signing after a signed release. The settings reach the shell through its
# environment, so a URI's semicolons or a command's quotes pass unchanged; the
# password or PIN (SIGN_PASSWORD) is never named here: the environment only.
# RELEASE_URL likewise: the winget manifests name only the folder given now.
export SIGN_PKCS11_MODULE SIGN_KEY SIGN_COMMAND SIGN_TIMESTAMP_URL SIGN_TIMEOUT
SIGN_CERT_PATH = $(if $(SIGN_CERT),$(abspath $(SIGN_CERT)))
SIGN_CHAIN_PATH = $(if $(SIGN_CHAIN),$(abspath $(SIGN_CHAIN)))
SIGN_TSA_CAFILE_PATH = $(if $(SIGN_TSA_CAFILE),$(abspath $(SIGN_TSA_CAFILE)))
CONFIGURE_WINDOWS = cmake --preset windows $(foreach setting,$(PRODUCT_GIVEN),"-D$(setting)=$${$(setting)}") \
	"-DSIGN_CERT=$(SIGN_CERT_PATH)" "-DSIGN_CHAIN=$(SIGN_CHAIN_PATH)" \
	"-DSIGN_PKCS11_MODULE=$${SIGN_PKCS11_MODULE}" "-DSIGN_KEY=$${SIGN_KEY}" "-DSIGN_COMMAND=$${SIGN_COMMAND}" \
	"-DSIGN_TIMESTAMP_URL=$${SIGN_TIMESTAMP_URL}" "-DSIGN_TSA_CAFILE=$(SIGN_TSA_CAFILE_PATH)" \
	"-DSIGN_TIMEOUT=$${SIGN_TIMEOUT}" "-DRELEASE_URL=$(RELEASE_URL)" "-DRELEASE_TAG=$${RELEASE_TAG}"
# The signing settings are checked before any configuration, by the check
# that configuring runs too (scripts/sign.sh --check-settings): every target
# that configures needs signing-settings first. It reads the settings from its
# environment, so a PIN in the key's URI is stopped before it reaches cmake's
# command line, and it is not echoed; it runs under `make -n` too (+).
# SIGN_PASSWORD stays out of the environment of the build's processes. For a
# command that may sign, make writes it (no command line, no child) into a
# private file; scripts/sign.sh takes it from there and removes the file, and
# `sign.sh --hand-over` passes it to the build on an inherited descriptor to a
# removed file, which only sign.sh reads.
unexport SIGN_PASSWORD
# Not with `make -n`, which would leave the file behind.
sign_no_secret = $(filter undefined,$(origin SIGN_PASSWORD))$(findstring n,$(firstword -$(MAKEFLAGS)))
sign_write_secret = $(eval sign_secret_file := $(shell umask 077 && mktemp))$(file >$(sign_secret_file),$(value SIGN_PASSWORD))
SIGN_SECRET = $(if $(sign_no_secret),,$(sign_write_secret)SIGN_PASSWORD_FILE=$(sign_secret_file) )
# The file is written when make expands a recipe, before its first line runs:
# so the hand-over is the first thing each such recipe runs, with the rest of
# the build inside it, and no earlier line that fails can leave the file.
SIGN_HAND_OVER = $(SIGN_SECRET)scripts/sign.sh --hand-over
# Set when some way to sign is.
SIGNING = $(strip $(SIGN_CERT)$(SIGN_PKCS11_MODULE)$(SIGN_KEY)$(SIGN_COMMAND))

FUZZ_SECONDS ?= 30
# `make test REPEAT=20` runs each Windows-side test up to 20 times and stops at
# its first failure; `TESTS=regex` keeps only the tests whose names match.
REPEAT ?= 1
CTEST_SELECT = $(if $(TESTS),-R "$(TESTS)") $(if $(filter-out 1,$(REPEAT)),--repeat until-fail:$(REPEAT))
# ctest runs JOBS tests at a time: as many as the cores this make may use
# (nproc follows taskset and cgroup limits); `make test JOBS=1` runs them one
# after another.
JOBS ?= $(shell nproc)
# Each ctest's report, from which the run's end names its slowest tests.
CTEST_REPORT = --output-junit $(CURDIR)/build/$(1)/ctest-report.xml

.PHONY: deps signing-settings build test demo bench fuzz sign installer release kit screenshots clean

deps:
	@scripts/install-deps.sh

signing-settings:
	+@SIGN_CERT="$(SIGN_CERT_PATH)" SIGN_CHAIN="$(SIGN_CHAIN_PATH)" SIGN_TSA_CAFILE="$(SIGN_TSA_CAFILE_PATH)" \
		scripts/sign.sh --check-settings

build: deps signing-settings
	@$(CONFIGURE_WINDOWS) >/dev/null
	@cmake --build --preset windows --target windows-launcher
	@echo "Built build/windows/windows-launcher.exe for $$($(PRODUCT_PYTHON) $(PRODUCT_SCRIPT) fact $(PRODUCT_FACTS) appUrl)"

# The native tests run beside the Windows-side ones, their output kept in
# build/native/ctest.log and shown once both are done. The wall time counts
# from make's start (the builds included); a prefix's server that a test left
# running is stopped at the end.
MAKE_START := $(shell date +%s)
test: deps signing-settings
	@$(SIGN_HAND_OVER) sh -c 'cmake --preset native >/dev/null && cmake --build --preset native && \
		$(CONFIGURE_WINDOWS) >/dev/null && cmake --build --preset windows'
	@status=0; rm -f build/native/ctest-report.xml build/windows/ctest-report.xml; \
	ctest --preset native -j$(JOBS) $(call CTEST_REPORT,native) $(if $(TESTS),-R "$(TESTS)") \
		>build/native/ctest.log 2>&1 & native=$$!; \
	ctest --preset windows -j$(JOBS) $(call CTEST_REPORT,windows) $(CTEST_SELECT) || status=1; \
	wait $$native || status=1; \
	echo; echo "The native tests (build/native/ctest.log):"; cat build/native/ctest.log; \
	for registry in $$(find build/windows -name system.reg -not -path '*/drive_c/*' 2>/dev/null); do \
		WINEPREFIX=$(CURDIR)/$${registry%/system.reg} wineserver -k 2>/dev/null || true; \
	done; \
	$(PRODUCT_PYTHON) tests/common/test_times.py $$(($$(date +%s) - $(MAKE_START))) \
		build/native/ctest-report.xml build/windows/ctest-report.xml; \
	exit $$status

demo: deps signing-settings
	@$(CONFIGURE_WINDOWS) >/dev/null
	@cmake --build --preset windows --target windows-launcher recorder
	@scripts/demo.sh build/windows

bench: deps signing-settings
	@$(CONFIGURE_WINDOWS) >/dev/null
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

# The way to sign is named here (SIGN_CERT, SIGN_PKCS11_MODULE with SIGN_KEY
# and SIGN_CHAIN, or SIGN_COMMAND); the password or PIN comes from
# SIGN_PASSWORD in the environment only. The signed description is the
# product's name.
sign: build
	@$(SIGN_SECRET)SIGN_CERT="$(SIGN_CERT_PATH)" SIGN_CHAIN="$(SIGN_CHAIN_PATH)" SIGN_TSA_CAFILE="$(SIGN_TSA_CAFILE_PATH)" \
	SIGN_NAME="$${SIGN_NAME:-$$($(PRODUCT_PYTHON) $(PRODUCT_SCRIPT) fact $(PRODUCT_FACTS) name)}" \
		scripts/sign.sh build/windows/windows-launcher.exe build/signed/windows-launcher.exe

# build/dist/<Product>-<version>-setup.exe; signed (exe, uninstaller, setup)
# when a way to sign is set. A release's setup.exe there, or a signed one
# where this build's is not, stays: make then says where this build's is
# (build/windows/installer/).
installer: deps signing-settings
	@$(SIGN_HAND_OVER) sh -c '$(CONFIGURE_WINDOWS) >/dev/null && cmake --build --preset windows --target installer'

# build/dist/: the exe, setup.exe, THIRD-PARTY-NOTICES.txt, the SBOM, the
# winget manifests (with RELEASE_URL) and SHA256SUMS. No other target
# removes or replaces a file of it.
release: deps signing-settings
	@$(SIGN_HAND_OVER) sh -c '$(CONFIGURE_WINDOWS) >/dev/null && cmake --build --preset windows --target release'
	@cd build/dist && cat SHA256SUMS && sha256sum --quiet -c SHA256SUMS
	@$(if $(SIGNING),$(if $(SIGN_TIMESTAMP_URL),,echo "WARNING: signed without a time stamp (no SIGN_TIMESTAMP_URL):" \
		"these signatures stop validating when the certificate expires." >&2))

# build/screenshots/<Language>/<nn>-<page>.png: every page of the wizard and of
# the uninstaller in every language, and docs/installer.png for the README.
screenshots: deps signing-settings
	@$(SIGN_HAND_OVER) sh -c '$(CONFIGURE_WINDOWS) >/dev/null && cmake --build --preset windows --target screenshots'

# build/kit/<Product>-<version>-windows-tests.zip: the test kit that runs the
# end-to-end and installer tests on Windows (run-tests.cmd); not a release
# file, and never in build/dist/.
kit: deps signing-settings
	@$(SIGN_HAND_OVER) sh -c '$(CONFIGURE_WINDOWS) >/dev/null && cmake --build --preset windows --target kit'

clean:
	rm -rf build
