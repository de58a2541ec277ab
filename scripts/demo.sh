#!/usr/bin/env bash
# Set-up, release build and the demo: every plugin run on sample captures, results in pelta-out/demo.
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/setup.sh
cmake --preset release >/dev/null
cmake --build --preset release
./build/release/bin/pelta-host demo --out pelta-out/demo "$@"
