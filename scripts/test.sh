#!/usr/bin/env bash
# Runs every test of orvane: installs what is missing, runs the linters of the
# JavaScript, TypeScript and C++, builds, then runs the C++ tests (also under
# AddressSanitizer + UndefinedBehaviorSanitizer), the front-end tests, the local
# service stack's tests and the end-to-end tests in the real program. Ends with
# one line "suites: N passed, N failed".
set -uo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
jobs=$(nproc)

bash scripts/setup.sh || { echo "setup failed"; echo "suites: 0 passed, 1 failed"; exit 1; }

passed=0
failed=0
failed_names=()
suite() {
  local name=$1; shift
  echo "=== $name"
  if "$@"; then
    passed=$((passed + 1)); echo "=== $name: passed"
  else
    failed=$((failed + 1)); failed_names+=("$name"); echo "=== $name: FAILED"
  fi
}

build() {  # build <dir> [cmake args...]
  local dir=$1; shift
  cmake -S . -B "$dir" -G Ninja "$@" >"$dir.cmake.log" 2>&1 || { cat "$dir.cmake.log"; return 1; }
  ninja -C "$dir" -j "$jobs"
}

# ESLint (errors fail, warnings are shown) and Prettier's check over every script (see README.md);
# clang-format's check and clang-tidy over the C++ tree (scripts/lint-cpp.sh, which configures the
# build folder for its compile_commands.json).
lint() {
  local rc=0
  npm run --silent lint || rc=1
  bash scripts/lint-cpp.sh build || rc=1
  return $rc
}
suite "lint" lint
[ -f frontend/package.json ] && suite "front-end" bash -c 'cd frontend && npm test'
[ -f services/package.json ] && suite "local services" bash -c 'cd services && npm test'

if suite "build" build build -DCMAKE_BUILD_TYPE=RelWithDebInfo; then
  suite "C++ tests" ctest --test-dir build --output-on-failure -j "$jobs" --timeout 600
  [ -f tests/e2e/package.json ] && suite "end-to-end" bash -c 'cd tests/e2e && npm test'
fi
if suite "sanitizer build" build build-asan -DCMAKE_BUILD_TYPE=Debug -DORVANE_SANITIZE=ON; then
  suite "C++ unit tests (ASan+UBSan)" env ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
    ctest --test-dir build-asan --output-on-failure -j "$jobs" -L unit --timeout 600
fi

# Bounded fuzzing runs (longer on demand: FUZZ_SECONDS=600 bash scripts/test.sh).
fuzz() {
  local seconds=${FUZZ_SECONDS:-30}
  cmake -S . -B build-fuzz -G Ninja -DCMAKE_CXX_COMPILER=clang++-14 -DORVANE_FUZZ=ON -DORVANE_SANITIZE=ON \
    -DORVANE_TESTS=OFF >build-fuzz.cmake.log 2>&1 || { cat build-fuzz.cmake.log; return 1; }
  ninja -C build-fuzz -j "$jobs" assets_fuzz ipc_fuzz settings_fuzz cookies_fuzz || return 1
  local target rc=0
  for target in assets_fuzz:256 ipc_fuzz:4096 settings_fuzz:4096 cookies_fuzz:4096; do
    local name=${target%%:*} len=${target##*:}
    mkdir -p "build-fuzz/corpus/$name"
    if ! "build-fuzz/fuzz/$name" -max_total_time="$seconds" -max_len="$len" -rss_limit_mb=2048 \
        -print_final_stats=1 "build-fuzz/corpus/$name" >"build-fuzz/$name.log" 2>&1; then
      rc=1
      tail -n 60 "build-fuzz/$name.log"
    fi
    echo "$name: $(grep -E '^stat::number_of_executed_units' "build-fuzz/$name.log" | awk '{print $2}') runs"
  done
  return $rc
}
suite "fuzzing" fuzz

echo
[ ${#failed_names[@]} -gt 0 ] && echo "failed: ${failed_names[*]}"
echo "suites: $passed passed, $failed failed"
[ "$failed" -eq 0 ]
