#!/usr/bin/env bash
# Builds and starts the local cloud stand-in with a demo account.
#   scripts/run-devserver.sh [PORT]
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
BUILD_DIR="${TIVRA_BUILD_DIR:-$ROOT/build}"
"$ROOT/scripts/install-deps.sh"
"$ROOT/scripts/build.sh" "$BUILD_DIR"
DATA="${TIVRA_DEVSERVER_DATA:-$HOME/.local/share/tivra-devserver}"
exec "$BUILD_DIR/devserver/tivra-devserver" --port "${1:-8787}" --data "$DATA" --seed-demo
