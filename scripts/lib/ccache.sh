# Sourced, from the repository's root, by the scripts that configure a build tree. With ccache
# installed, `ccache_launcher` holds the CMake argument that compiles through it, and builds
# of other clones of this repository share the cache; without ccache it is empty.
ccache_launcher=()
if command -v ccache >/dev/null 2>&1; then
  ccache_launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
  export CCACHE_BASEDIR="${CCACHE_BASEDIR:-$PWD}" CCACHE_NOHASHDIR=1
fi
