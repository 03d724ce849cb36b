# Shared by scripts/test and scripts/run: one build folder, configured the same way by both,
# so switching between them never rebuilds from scratch.
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
BUILD_DIR="${ZARN_BUILD_DIR:-$ROOT/build}"
# ccache hashes paths relative to the checkout, so another clone of the project reuses the cache.
export CCACHE_BASEDIR="${CCACHE_BASEDIR:-$ROOT}"

configure() {
  if [ ! -f "$BUILD_DIR/build.ninja" ]; then
    cmake -S "$ROOT" -B "$BUILD_DIR" -G Ninja \
      -DCMAKE_BUILD_TYPE=RelWithDebInfo \
      -DZARN_WERROR=ON -DZARN_BUILD_TESTS=ON -DZARN_BUILD_BENCH=ON >/dev/null
  fi
}

jobs() {
  nproc 2>/dev/null || echo 2
}
