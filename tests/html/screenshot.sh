#!/usr/bin/env bash
# SPDX-License-Identifier: LGPL-3.0-or-later
# Writes docs/images/profile.png and docs/images/trace.png: the pages that the library's page writer
# makes from the demo's sample data, as headless Chromium shows them.
#   tests/html/screenshot.sh [BUILD]     BUILD holds trx_html_page (default: build)
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
build=$(realpath "${1:-$root/build}")
command -v chromium >/dev/null || { echo "screenshot.sh: chromium is not installed (make deps installs it)" >&2; exit 1; }
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
cd "$root"

# shot PAGE PNG WIDTHxHEIGHT
shot() {
  local flags=(--headless --disable-gpu --disable-quic --no-first-run --disable-background-networking
               --disable-component-update --disable-sync --hide-scrollbars --user-data-dir="$tmp/profile-dir"
               --window-size="$3" --virtual-time-budget=5000 --screenshot="$2")
  [ "$(id -u)" = 0 ] && flags+=(--no-sandbox)
  rm -rf "$tmp/profile-dir"
  chromium "${flags[@]}" "file://$1" >/dev/null 2>&1
  [ -s "$2" ] || { echo "screenshot.sh: chromium wrote no $2" >&2; exit 1; }
  echo "wrote $2"
}

python3 tests/html/sample_data.py profile-demo --plain examples/demo.trx "$tmp/profile.json"
"$build/trx_html_page" profile "$tmp/profile.json" "$tmp/profile.html"
shot "$tmp/profile.html" docs/images/profile.png 1440,1240

# The trace picture shows the help of a rule chip, as a pointer over it would.
python3 tests/html/sample_data.py trace-demo --plain examples/demo.trx "$tmp/trace.json"
"$build/trx_html_page" trace "$tmp/trace.json" "$tmp/trace.html"
hover='<script>addEventListener("load", () => [...document.querySelectorAll(".chip")]
  .find(c => c.textContent === "SELECT:43:that-det").dispatchEvent(new MouseEvent("mouseover", {bubbles: true})));</script>'
python3 - "$tmp/trace.html" "$hover" <<'PY'
import sys
path, script = sys.argv[1], sys.argv[2]
page = open(path, encoding='utf-8').read()
open(path, 'w', encoding='utf-8').write(page.replace('</body>', script + '</body>', 1))
PY
shot "$tmp/trace.html" docs/images/trace.png 1600,900
