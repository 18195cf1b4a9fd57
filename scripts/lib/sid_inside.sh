# Runs inside the sid tree (scripts/sid-world), the clone at /src: builds
# cliptee with the tree's compiler, warnings as errors, and runs the unit
# tests and the suites of today's desktops.
set -eu
# A chroot shares the host's abstract socket names, its X servers' and
# compositors' among them: the tree's displays must be in a network
# namespace of their own.
if [ "$(readlink /proc/self/ns/net)" = "${CLIPTEE_SID_HOST_NET:-}" ]; then
  echo "sid world: the tree shares the host's network namespace" >&2
  exit 1
fi
cd /src
jobs=$(nproc)
echo "== sid world: $(g++ --version | sed -n 1p); $(cmake --version | sed -n 1p)"
for v in "sway --version" "labwc --version" "kwin_wayland --version" "mutter --version" \
         "wl-paste --version" "xterm -version"; do
  echo "   $($v 2>&1 | sed -n 1p)"
done
cmake -S . -B build-sid -DCLIPTEE_TESTS=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCLIPTEE_WERROR=ON \
  -DCLIPTEE_E2E_DESKTOPS=ON -DPython3_EXECUTABLE=/usr/bin/python3 >/dev/null
cmake --build build-sid -j"$jobs"
# Each paste here goes through the tests' registry proxy: a run that must
# still be reading after a few pastes reads a larger file of holes.
export CLIPTEE_E2E_SPARSE_SIZE=$((1 << 32))
ctest --test-dir build-sid --output-on-failure --no-tests=error -j"$jobs" \
  -L '^(unit|desktops)$' ${CLIPTEE_SID_TESTS:+-R "$CLIPTEE_SID_TESTS"}
