#!/usr/bin/env bash
# Builds orvane, starts the local service stack (document store emulator,
# Azurite, messaging sink) unless ORVANE_SETTINGS names a settings file of
# your own, and opens the app. Stops the stack when the app ends.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
bash scripts/setup.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DORVANE_TESTS=OFF >/dev/null
ninja -C build orvane

stack_pid=
cleanup() { [ -n "$stack_pid" ] && kill "$stack_pid" 2>/dev/null && wait "$stack_pid" 2>/dev/null; true; }
trap cleanup EXIT INT TERM

if [ -z "${ORVANE_SETTINGS:-}" ] && [ -f services/stack.mjs ]; then
  data=${XDG_DATA_HOME:-$HOME/.local/share}/app.lunet.orvane/local-stack
  mkdir -p "$data"
  settings=$data/settings.json
  fifo=$(mktemp -u); mkfifo "$fifo"
  node services/stack.mjs --data "$data" --settings "$settings" >"$fifo" &
  stack_pid=$!
  # Wait for the stack to report that every service answers.
  while IFS= read -r line; do
    echo "local stack: $line"
    case $line in ready*) break ;; esac
  done <"$fifo"
  cat "$fifo" >"$data/stack.log" &
  rm -f "$fifo"
  echo "local stack: sign-in codes are written to $data/stack.log"
  export ORVANE_SETTINGS=$settings
fi

"$root/build/orvane" "$@"
