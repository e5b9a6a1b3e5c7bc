#!/usr/bin/env bash
# Builds (installing what is missing) and starts the BACnet device browser.
set -euo pipefail
cd "$(dirname "$0")"
bash tools/setup.sh --target bacnetlist
exec build/bin/bacnetlist
