#!/usr/bin/env bash
# The main job. Builds the release preset and runs what exists so far.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
cmake --preset release >/dev/null
cmake --build --preset release -j "$(nproc)"
echo
echo "Built deliverables:"
found=0
for f in build/release/proxy/libTalvexProxy.so build/release/sdk/libQalvo_SDK.so; do
  if [ -f "$f" ]; then echo "  $f"; found=1; fi
done
[ $found = 1 ] || echo "  none yet: the speech chain, the service and the window programs are still being built"
