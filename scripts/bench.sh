#!/usr/bin/env bash
# Builds the benchmarks (Release, build/bench) and runs every one of them,
# printing each figure with its target. Not part of the test suite.
#   SONVERA_BENCH_ITERATIONS=N   passes over each reader file (default 3)
#   SONVERA_BENCH_FILTER=REGEX   runs only the benchmark binaries matching it
#   SONVERA_BENCH_PARTS=LIST     service_bench parts: latency,cpu,control,memory,peer
# Installs Debian's mpd (the peer daemon service_bench compares with) if absent.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
# The peer daemon the service is measured beside: for the benchmark only,
# never part of the product's setup.
if ! command -v mpd >/dev/null 2>&1; then
  echo "bench: installing mpd (the peer daemon of the comparison)"
  DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends mpd >/dev/null
fi

dir=build/bench
cmake -S . -B "${dir}" -G Ninja -DCMAKE_BUILD_TYPE=Release -DSONVERA_BENCH=ON \
  -DBUILD_TESTING=OFF >/dev/null
cmake --build "${dir}" -j "$(nproc)"

status=0
for b in "${dir}"/bin/*_bench; do
  name=$(basename "${b}")
  if [ -n "${SONVERA_BENCH_FILTER:-}" ] && ! [[ "${name}" =~ ${SONVERA_BENCH_FILTER} ]]; then
    continue
  fi
  echo "== ${name}"
  "${b}" || { echo "== ${name} failed (status $?)"; status=1; }
done
exit "${status}"
