#!/usr/bin/env bash
# Builds the project and runs the whole test suite: a plain build, then
# address+undefined sanitizers, then the thread sanitizer.
# SONVERA_SANITIZERS=0 runs the plain build only.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh

jobs=$(nproc)
export ASAN_OPTIONS="detect_leaks=1:abort_on_error=0"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
run_build() {
  local dir=$1 sanitize=$2
  echo "== build ${dir} (sanitize='${sanitize}')"
  cmake -S . -B "${dir}" -G Ninja -DSANITIZE="${sanitize}" >/dev/null
  cmake --build "${dir}" -j "${jobs}"
  echo "== tests ${dir}"
  (cd "${dir}" && ctest -j "${jobs}" --output-on-failure --timeout 300)
}

# Tests marked "// sanitizer: no-thread <why>" are not built under the thread
# sanitizer; say which and why.
list_tsan_exclusions() {
  echo "== left out of the thread-sanitizer build:"
  grep -rH "^// sanitizer: no-thread" tests --include='*_test.cpp' |
    sed -e 's|^tests/||' -e 's|:// sanitizer: no-thread *| -- |' | sort | sed 's/^/   /' || true
}

run_build build/plain ""
if [ "${SONVERA_SANITIZERS:-1}" != "0" ]; then
  run_build build/asan address
  list_tsan_exclusions
  run_build build/tsan thread
fi
echo "== all tests passed"
