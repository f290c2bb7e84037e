# Thin wrapper over CMake; every target first installs what the machine lacks.
BUILD      ?= build
TEST_BUILD ?= build-test
JOBS       ?= $(shell nproc 2>/dev/null || echo 2)
PREFIX     ?= /usr/local
DESTDIR    ?=
FUZZ_BUILD ?= build-fuzz
FUZZ_SECONDS ?= 60
FUZZ_JOBS  ?= 1

.PHONY: all run test golden docs bench fuzz soak deps deps-test deps-fuzz deps-package clean install uninstall package

all: deps
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
	cmake --build $(BUILD) -j $(JOBS)

run: all
	./$(BUILD)/vrix $(ARGS)

test: deps-test
	cmake -S . -B $(TEST_BUILD) -DCMAKE_BUILD_TYPE=Debug -DVRIX_SANITIZE=ON -DVRIX_TESTS=ON >/dev/null
	cmake --build $(TEST_BUILD) -j $(JOBS)
	cd $(TEST_BUILD) && ctest --output-on-failure -j $(JOBS)

# Rewrites tests/golden from what the current code writes; review the diff.
golden: deps-test
	cmake -S . -B $(TEST_BUILD) -DCMAKE_BUILD_TYPE=Debug -DVRIX_SANITIZE=ON -DVRIX_TESTS=ON >/dev/null
	cmake --build $(TEST_BUILD) -j $(JOBS)
	rm -f tests/golden/*.vrix tests/golden/*.rrd
	cd $(TEST_BUILD) && VRIX_GOLDEN_UPDATE=1 ./vrix_tests --gtest_filter='*GoldenCapture.*'

# Rewrites the README's metric table from the tag catalogue; CI checks it is current.
docs: deps
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
	cmake --build $(BUILD) -j $(JOBS) --target vrix-docs
	./$(BUILD)/vrix-docs README.md

bench: all
	cmake -S . -B $(BUILD) -DVRIX_BENCH=ON >/dev/null
	cmake --build $(BUILD) -j $(JOBS) --target vrix_cost_bench vrix_floor vrix_bench vrix_report_bench vrix_export_bench vrix_replay_bench
	./$(BUILD)/vrix_cost_bench
	./$(BUILD)/vrix_bench
	./$(BUILD)/vrix_report_bench
	./$(BUILD)/vrix_export_bench
	./$(BUILD)/vrix_replay_bench

# Binaries, man pages, completion, systemd units, tmpfiles.d entry and docs
# under $(PREFIX), staged under $(DESTDIR) when given.
install: deps
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_INSTALL_PREFIX=$(PREFIX) >/dev/null
	cmake --build $(BUILD) -j $(JOBS)
	DESTDIR="$(DESTDIR)" cmake --install $(BUILD) --prefix $(PREFIX)

# Removes what the last install put there (its manifest names the files
# without DESTDIR); the captures are never among them.
uninstall:
	@test -f $(BUILD)/install_manifest.txt || { echo "nothing installed from $(BUILD)"; exit 1; }
	while IFS= read -r f || [ -n "$$f" ]; do rm -f "$(DESTDIR)$$f"; done < $(BUILD)/install_manifest.txt
	-rmdir "$(DESTDIR)$(PREFIX)/share/doc/vrix/examples" "$(DESTDIR)$(PREFIX)/share/doc/vrix" 2>/dev/null

# The Debian package of the committed tree, built in a copy under
# $(BUILD)/package (the .deb lands there), then checked by lintian.
package: deps deps-package
	rm -rf $(BUILD)/package && mkdir -p $(BUILD)/package/vrix
	git archive HEAD | tar -x -C $(BUILD)/package/vrix
	cd $(BUILD)/package/vrix && dpkg-buildpackage -us -uc -b
	lintian $(BUILD)/package/*.changes

# Every fuzz target (clang, libFuzzer) for FUZZ_SECONDS each, FUZZ_JOBS at a
# time; what they find lands in $(FUZZ_BUILD)/fuzz-work/artifacts.
fuzz: deps-fuzz
	cmake -S . -B $(FUZZ_BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVRIX_FUZZ=ON -DCMAKE_CXX_COMPILER=clang++ >/dev/null
	cmake --build $(FUZZ_BUILD) -j $(JOBS)
	sh fuzz/run.sh $(FUZZ_BUILD) $(FUZZ_SECONDS) -1 $(FUZZ_JOBS)

# Long runs of the built program (not in CI): back-to-back passes on a fixture
# tree and on /proc, then a process churn; see tools/soak.py (SOAK_ARGS="--passes 10000" for a
# shorter run).
soak: all
	python3 tools/soak.py $(BUILD)/vrix $(SOAK_ARGS)

deps:
	@sh tools/deps.sh build

deps-test:
	@sh tools/deps.sh test

deps-fuzz:
	@sh tools/deps.sh fuzz

deps-package:
	@sh tools/deps.sh package

clean:
	rm -rf $(BUILD) $(TEST_BUILD) $(FUZZ_BUILD)
