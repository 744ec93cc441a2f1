#!/usr/bin/env bash
# Builds orvane, starts the local service stack (document store emulator,
# Azurite, messaging sink) unless ORVANE_SETTINGS names a settings file of
# your own, and opens the app. Stops the stack when the app ends.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
bash scripts/setup.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
ninja -C build orvane

stack_pid=
app_pid=
cleanup() {
  [ -n "$app_pid" ] && kill "$app_pid" 2>/dev/null
  [ -n "$stack_pid" ] && kill "$stack_pid" 2>/dev/null && wait "$stack_pid" 2>/dev/null
  true
}
trap cleanup EXIT
trap 'exit 130' INT TERM

if [ -z "${ORVANE_SETTINGS:-}" ] && [ -f services/stack.mjs ]; then
  data=${XDG_DATA_HOME:-$HOME/.local/share}/app.lunet.orvane/local-stack
  mkdir -p "$data"
  settings=$data/settings.json
  log=$data/stack.log
  node services/stack.mjs --data "$data" --settings "$settings" >"$log" 2>&1 </dev/null &
  stack_pid=$!
  # Wait until the stack reports that every service answers.
  for _ in $(seq 1 600); do
    grep -q '^ready' "$log" 2>/dev/null && break
    kill -0 "$stack_pid" 2>/dev/null || { cat "$log"; echo "the local service stack did not start" >&2; exit 1; }
    sleep 0.1
  done
  grep -q '^ready' "$log" || { cat "$log"; echo "the local service stack did not get ready" >&2; exit 1; }
  echo "local stack ready; its log (with the sign-in codes) is $log"
  export ORVANE_SETTINGS=$settings
fi

"$root/build/orvane" "$@" &
app_pid=$!
code=0
wait "$app_pid" || code=$?
app_pid=
exit "$code"
