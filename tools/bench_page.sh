#!/usr/bin/env bash
# The browser page's CPU in headless Chromium (web/bench.mjs), beside its peer ltris's menu in
# each run: builds the page (web/build.sh), installs what drives the browser (Debian's chromium,
# node and npm by name, playwright-core from npm, as web/test.sh does) and the peer (ltris, Xvfb),
# then measures each scene. Not part of the test run.
#
#   tools/bench.sh page
#   RUNS=5 SETTLE=8 WINDOW=10 SCENES="blank home paused construction" tools/bench.sh page
#   BEFORE=DIR tools/bench.sh page    a build of the page kept from before a change (a copy of
#                                     build-web/site), opened in turn with this one in each run
set -euo pipefail
cd "$(dirname "$0")/.."

bash tools/install-deps.sh --commands chromium node:nodejs npm /usr/games/ltris:ltris Xvfb:xvfb >&2

log=$(mktemp)
trap 'rm -f "$log"' EXIT
bash web/build.sh >"$log" 2>&1 || { cat "$log" >&2; echo "bench page: the browser build failed" >&2; exit 1; }
(cd web && npm install --no-audit --no-fund --no-package-lock --loglevel=error >/dev/null)
node web/bench.mjs --site "${BEFORE:+$BEFORE,}build-web/site" --runs "${RUNS:-5}" --settle "${SETTLE:-8}" --window "${WINDOW:-10}" \
  --scenes "${SCENES:-blank home paused construction}"
