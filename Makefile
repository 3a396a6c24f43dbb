# The project's two commands: `make test` and `make demo`.
PRESETS := native sanitize win32
JOBS ?= $(shell nproc)
WINE := tools/wine-run.sh

.PHONY: all deps test demo $(addprefix build-,$(PRESETS)) $(addprefix test-,$(PRESETS))

all: build-native

deps:
	@tools/install-deps.sh

$(addprefix build-,$(PRESETS)): build-%: deps
	cmake --preset $* >/dev/null
	cmake --build --preset $* -j $(JOBS)

$(addprefix test-,$(PRESETS)): test-%: build-%
	ctest --preset $* -j $(JOBS)

# Builds the three presets and runs the whole suite on each.
test: test-native test-sanitize test-win32

# Shows what each plug-in tells the host at start-up, natively and as the
# real Win32 DLLs under Wine.
demo: build-native build-win32
	@for p in eyepoint enginewatch; do \
	  echo "== $$p.so (native)"; build/native/bin/simhost info build/native/plugins/$$p.so || exit 1; \
	  echo "== $$p.dll (Win32, under Wine)"; \
	  $(WINE) build/win32/bin/simhost.exe info Z:$(CURDIR)/build/win32/plugins/$$p.dll || exit 1; \
	done
