#!/usr/bin/env bash
# Builds (installing what is missing) and starts the BACnet device browser.
set -euo pipefail
cd "$(dirname "$0")"
BB_SETUP_MODE=run bash tools/setup.sh --target bacnetlist
exec build/bin/bacnetlist
