# Shared by scripts/test and scripts/run.
set -euo pipefail
ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
BUILD=${OVK_BUILD_DIR:-$ROOT/build}
# One compiler cache for every checkout of the tree (CI builds a fresh clone each time).
export CCACHE_BASEDIR=${CCACHE_BASEDIR:-$ROOT}
export CCACHE_NOHASHDIR=${CCACHE_NOHASHDIR:-1}

ovk_install_deps() {
  local missing=()
  local pkg
  while read -r pkg; do
    case "$pkg" in ''|'#'*) continue ;; esac
    if ! dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q 'install ok installed'; then
      missing+=("$pkg")
    fi
  done < "$ROOT/scripts/deps"
  if [ ${#missing[@]} -gt 0 ]; then
    echo "installing: ${missing[*]}"
    local sudo=""
    [ "$(id -u)" -eq 0 ] || sudo=sudo
    export DEBIAN_FRONTEND=noninteractive
    $sudo apt-get update -qq
    $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
  fi
}

# Configures $BUILD once (further -D options as arguments).
ovk_configure() {
  if [ ! -f "$BUILD/build.ninja" ]; then
    cmake -S "$ROOT" -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo "$@" >/dev/null
  fi
}

# Configures and builds everything: deliverables, tests, benchmarks.
ovk_build() {
  ovk_configure "$@"
  cmake --build "$BUILD" -j"$(nproc)"
}

# Configures and builds only what an instance installs.
ovk_build_instance() {
  ovk_configure
  cmake --build "$BUILD" -j"$(nproc)" --target deliverables
}

# Lays out (or refreshes) a runnable instance in $1 from the build.
ovk_install_instance() {
  cmake --install "$BUILD" --prefix "$1" >/dev/null
}
