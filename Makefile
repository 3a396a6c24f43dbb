# The project's commands: `make test`, `make demo`, `make bench`, `make fuzz`,
# `make dist`, `make dist-check`, `make screenshots`, `make long-run` and `make mutants`.
PRESETS := native sanitize win32 fuzz
JOBS ?= $(shell nproc)
WINE := tools/wine-run.sh

.PHONY: all deps test demo bench fuzz dist dist-check screenshots long-run mutants $(addprefix build-,$(PRESETS)) $(addprefix test-,$(PRESETS))

all: build-native

deps:
	@tools/install-deps.sh

$(addprefix build-,$(PRESETS)): build-%: deps
	cmake --preset $* >/dev/null
	cmake --build --preset $* -j $(JOBS)

$(addprefix test-,$(PRESETS)): test-%: build-%
	ctest --preset $* -j $(JOBS)

# Builds the four presets and runs the whole suite on each; the fuzz preset
# adds a short fuzz run. Then the native plug-ins and the Win32 DLLs fly the
# same seeded robustness runs and must give the same digests.
test: test-native test-sanitize test-win32 test-fuzz
	@echo "Robustness digests, native against Win32:"
	@tools/compare-digests.sh build/native build/win32

# Each callback pass of the Win32 DLLs under Wine, then of the native
# plug-ins, beside a baseline library making the same service calls: exact
# instruction counts (own and services) and time in alternating blocks; ends
# with one table of both. Then trig::Tan beside the runtime's tan.
bench: build-native build-win32
	$(WINE) $(WIN32_BUILD)/bin/dll_bench.exe --rows Z:$(CURDIR)/$(WIN32_BUILD)/dll_bench.tsv
	$(NATIVE_BUILD)/bin/plugin_bench --dll_rows=$(WIN32_BUILD)/dll_bench.tsv
	$(NATIVE_BUILD)/bin/trig_bench

# A long fuzz run of every target, one after the other, each with
# FUZZ_JOBS processes for its share of FUZZ_TIME seconds (FUZZ_SHARES, in
# percent: the plug-ins half, the readers the rest by how much they parse),
# growing each corpus in build/fuzz/long-run/TARGET/corpus from one run to
# the next; a crash input lands in build/fuzz/long-run/TARGET/artifacts and
# stops the run. FUZZ_TARGETS picks some: make fuzz FUZZ_TARGETS=image.
FUZZ_JOBS ?= 4
FUZZ_TIME ?= 3600
FUZZ_FLAGS ?=
FUZZ_SHARES := plugins=50 image=25 scenario=15 text=10
FUZZ_TARGETS ?= plugins image scenario text
# The plug-ins' input is a script of passes; a longer one only repeats.
FUZZ_FLAGS_plugins := -max_len=1024
fuzz: build-fuzz
	@set -e; for share in $(FUZZ_SHARES); do \
	  target=$${share%%=*}; seconds=$$(( $(FUZZ_TIME) * $${share#*=} / 100 )); \
	  case " $(FUZZ_TARGETS) " in *" $$target "*) ;; *) continue ;; esac; \
	  echo "== $${target}_fuzz: $$seconds s, $(FUZZ_JOBS) processes"; \
	  tests/fuzz/run_fuzz.sh build/fuzz/bin/$${target}_fuzz build/fuzz/long-run/$$target \
	    -fork=$(FUZZ_JOBS) -max_total_time=$$seconds -print_final_stats=1 \
	    $$(if [ $$target = plugins ]; then echo $(FUZZ_FLAGS_plugins); fi) $(FUZZ_FLAGS) \
	    $$(tests/fuzz/corpora.sh $$target); \
	done

# The release of the commit checked out (a git archive of HEAD, built in a
# temporary directory; uncommitted changes are warned about and left out),
# checked, then written to dist/ with SHA256SUMS.
dist: deps
	JOBS=$(JOBS) tools/dist.sh dist

# Every one-line mutant of tests/mutants/catalogue.txt (the gate's rules,
# the checks' verdicts, the escaping, the exit codes) in a scratch copy of
# the working tree (build/mutants), built and run against the tests that
# can catch it: the table mutant | killed by | survived | time, the count
# and the time; fails if one survives. Not part of `make test`.
# MUTANTS=id,id runs some.
MUTANTS ?=
mutants: deps
	node tools/mutants.mjs --jobs $(JOBS) $(if $(MUTANTS),--only $(MUTANTS))

# Builds the release twice in different directories, umasks and time zones
# and fails unless every artefact is the same, byte for byte.
dist-check: deps
	JOBS=$(JOBS) tools/dist-check.sh

# Shows what each plug-in tells the host at start-up and runs simhost check
# on it, natively and as the real Win32 DLLs under Wine; then flies the
# bundled scenarios with both plug-ins natively (those made for the engine
# model with it), writing each run's HTML page
# into DEMO_DIR, one of them with the DLLs under Wine, and checks that the
# DLLs produce the same events as the native plug-ins in every scenario.
# Checks and runs are --strict: a call of ours to a slot not modelled here
# fails them.
NATIVE_BUILD ?= build/native
WIN32_BUILD ?= build/win32
SCENARIOS := $(sort $(wildcard scenarios/*.csv))
WINE_SCENARIO := scenarios/other-aircraft.csv
# Scenarios made for the engine model, flown with it (docs/engine-model.md).
MODEL_SCENARIOS := scenarios/cold-engine-run-up.csv
MODEL_FLAGS = $$(case " $(MODEL_SCENARIOS) " in *" $$s "*) echo --model engine;; esac)
NATIVE_PLUGINS := $(NATIVE_BUILD)/plugins/eyepoint.so $(NATIVE_BUILD)/plugins/enginewatch.so
WIN32_PLUGINS := Z:$(CURDIR)/$(WIN32_BUILD)/plugins/eyepoint.dll Z:$(CURDIR)/$(WIN32_BUILD)/plugins/enginewatch.dll
DEMO_DIR := $(NATIVE_BUILD)/demo

demo: build-native build-win32
	@for p in eyepoint enginewatch; do \
	  echo "== $$p.so (native)"; $(NATIVE_BUILD)/bin/simhost info $(NATIVE_BUILD)/plugins/$$p.so || exit 1; \
	  echo "== $$p.dll (Win32, under Wine)"; \
	  $(WINE) $(WIN32_BUILD)/bin/simhost.exe info Z:$(CURDIR)/$(WIN32_BUILD)/plugins/$$p.dll || exit 1; \
	done
	@for p in eyepoint enginewatch; do \
	  echo; echo "== simhost check $$p.so (native)"; $(NATIVE_BUILD)/bin/simhost check --strict $(NATIVE_BUILD)/plugins/$$p.so || exit 1; \
	  echo; echo "== simhost check $$p.dll (Win32, under Wine)"; \
	  $(WINE) $(WIN32_BUILD)/bin/simhost.exe check --strict Z:$(CURDIR)/$(WIN32_BUILD)/plugins/$$p.dll || exit 1; \
	done
	@mkdir -p $(DEMO_DIR)
	@for s in $(SCENARIOS); do \
	  echo; echo "== simhost run $$(echo $(MODEL_FLAGS) $$s) (native)"; \
	  $(NATIVE_BUILD)/bin/simhost run --strict --force $(MODEL_FLAGS) --html $(DEMO_DIR)/$$(basename $$s .csv).html $$s $(NATIVE_PLUGINS) || exit 1; \
	done
	@echo; echo "== simhost run $(WINE_SCENARIO) (Win32 DLLs, under Wine)"
	@$(WINE) $(WIN32_BUILD)/bin/simhost.exe run --strict --force --html Z:$(abspath $(DEMO_DIR))/$(basename $(notdir $(WINE_SCENARIO)))-win32.html \
	  $(WINE_SCENARIO) $(WIN32_PLUGINS)
	@echo; echo "== Win32 DLLs under Wine against the native plug-ins, event by event (--json)"
	@for s in $(SCENARIOS); do \
	  n=$(DEMO_DIR)/native.jsonl; w=$(DEMO_DIR)/win32.jsonl; \
	  $(NATIVE_BUILD)/bin/simhost run --strict $(MODEL_FLAGS) --json $$s $(NATIVE_PLUGINS) > $$n || exit 1; \
	  $(WINE) $(WIN32_BUILD)/bin/simhost.exe run --strict $(MODEL_FLAGS) --json $$s $(WIN32_PLUGINS) > $$w || exit 1; \
	  tail -n +2 $$n > $$n.events; tr -d '\r' < $$w | tail -n +2 > $$w.events; \
	  if cmp -s $$n.events $$w.events; then \
	    echo "  $$s: the same $$(( $$(wc -l < $$n.events) - 1 )) events and summary"; \
	  else \
	    echo "  $$s: the events differ"; diff $$n.events $$w.events | head -20; exit 1; \
	  fi; \
	done
	@echo; echo "== the runs' pages (open them in any browser)"
	@for s in $(SCENARIOS); do echo "  $(abspath $(DEMO_DIR))/$$(basename $$s .csv).html"; done
	@echo "  $(abspath $(DEMO_DIR))/$(basename $(notdir $(WINE_SCENARIO)))-win32.html (simhost.exe under Wine)"

# What a long run's page costs (docs/long-runs.md): a flight of
# LONG_RUN_HOURS hours at 20 Hz flown and written as a page, then its size,
# open and zoom times and heap in headless Chromium. LONG_RUN_BEFORE names
# another simhost whose page of the same flight is opened turn about with
# this one. Not part of make test: ten hours take minutes.
LONG_RUN_HOURS ?= 10
LONG_RUN_BEFORE ?=
long-run: build-native
	node tests/browser/long_run.mjs --simhost $(NATIVE_BUILD)/bin/simhost \
	  --plugins $(NATIVE_BUILD)/plugins/eyepoint.so,$(NATIVE_BUILD)/plugins/enginewatch.so \
	  --out $(NATIVE_BUILD)/long_run --hours $(LONG_RUN_HOURS) $(if $(LONG_RUN_BEFORE),--before $(LONG_RUN_BEFORE))

# The README's pictures of a run's page: a bundled scenario's page in
# headless Chromium, checked as the browser test checks it, the cursor
# pinned on its first throttle cut, on a desktop (1600x1000) and a phone
# (390x844); the cold engine run-up's page with the engine model. Then the
# live page, mid-flight in the live browser test (1600x1100), and with the
# engine model after the throttle was pulled back with cold oil.
SCREENSHOT_SCENARIO := cold-oil-run-up.csv
screenshots: build-native
	node tests/browser/page_test.mjs --simhost $(NATIVE_BUILD)/bin/simhost \
	  --plugins $(NATIVE_BUILD)/plugins/eyepoint.so,$(NATIVE_BUILD)/plugins/enginewatch.so \
	  --scenarios scenarios --only $(SCREENSHOT_SCENARIO) --out $(NATIVE_BUILD)/screenshots \
	  --screenshot docs/report-page.png --phone-screenshot docs/report-page-phone.png
	node tests/browser/page_test.mjs --simhost $(NATIVE_BUILD)/bin/simhost \
	  --plugins $(NATIVE_BUILD)/plugins/eyepoint.so,$(NATIVE_BUILD)/plugins/enginewatch.so \
	  --scenarios scenarios --only cold-engine-run-up.csv --out $(NATIVE_BUILD)/screenshots \
	  --model-screenshot docs/engine-model-page.png
	node tests/browser/live_test.mjs --simhost $(NATIVE_BUILD)/bin/simhost \
	  --plugins $(NATIVE_BUILD)/plugins/eyepoint.so,$(NATIVE_BUILD)/plugins/enginewatch.so \
	  --out $(NATIVE_BUILD)/live_screenshots --screenshot docs/live-page.png --model-screenshot docs/live-page-model.png
