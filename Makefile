# Thin wrapper over CMake; every target first installs what the machine lacks.
BUILD      ?= build
TEST_BUILD ?= build-test
JOBS       ?= $(shell nproc 2>/dev/null || echo 2)

.PHONY: all run test golden docs bench deps deps-test clean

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

deps:
	@sh tools/deps.sh build

deps-test:
	@sh tools/deps.sh test

clean:
	rm -rf $(BUILD) $(TEST_BUILD)
