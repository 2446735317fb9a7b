#!/usr/bin/env bash
# Builds the project and runs the whole test suite: a plain build, then
# address+undefined sanitizers, then the thread sanitizer.
# SONVERA_SANITIZERS=0 runs the plain build only.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh

jobs=$(nproc)
run_build() {
  local dir=$1 sanitize=$2
  echo "== build ${dir} (sanitize='${sanitize}')"
  cmake -S . -B "${dir}" -G Ninja -DSANITIZE="${sanitize}" >/dev/null
  cmake --build "${dir}" -j "${jobs}"
  echo "== tests ${dir}"
  (cd "${dir}" && ctest -j "${jobs}" --output-on-failure --timeout 300)
}

run_build build/plain ""
if [ "${SONVERA_SANITIZERS:-1}" != "0" ]; then
  run_build build/asan address
  run_build build/tsan thread
fi
echo "== all tests passed"
