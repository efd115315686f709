#!/usr/bin/env bash
# Builds the browser version (web/build.sh: into build-web/site) and serves it on this machine
# only, at http://127.0.0.1:8080/ (PORT=N for another port). Ctrl-C stops the server.
set -euo pipefail
cd "$(dirname "$0")/.."
bash web/build.sh
port=${PORT:-8080}
echo "web: open http://127.0.0.1:$port/ in a browser"
exec python3 -m http.server --bind 127.0.0.1 --directory build-web/site "$port"
