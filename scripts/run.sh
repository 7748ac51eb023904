#!/usr/bin/env bash
# Runs Tivra against the local cloud stand-in:
#   scripts/run.sh [PORT]
#
# Installs what is missing, builds, starts tivra-devserver with its demo
# account on PORT (default: a free port) and starts the program pointed at
# it. Without a display it starts a private Xvfb and says so. Ctrl+C stops
# everything it started.
#
# Environment:
#   TIVRA_BUILD_DIR     build folder (default: build)
#   TIVRA_RUN_HOME      folder of this run's profile: the stand-in's data and
#                       the program's settings and library (default:
#                       ~/.local/share/tivra-run); your own settings are not
#                       touched
#   TIVRA_DEMO_PASSWORD password of the demo account when it is first created
#   TIVRA_SKIP_INSTALL=1 / TIVRA_SKIP_BUILD=1  skip those steps
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
BUILD_DIR="${TIVRA_BUILD_DIR:-$ROOT/build}"
RUN_HOME="${TIVRA_RUN_HOME:-$HOME/.local/share/tivra-run}"
PORT="${1:-0}"

if ! [[ "$PORT" =~ ^[0-9]+$ ]] || [ "$PORT" -gt 65535 ]; then
  echo "run.sh: the port must be a number from 0 to 65535 (0: any free port)" >&2
  exit 2
fi

if [ "${TIVRA_SKIP_INSTALL:-0}" != "1" ]; then
  "$ROOT/scripts/install-deps.sh"
fi
if [ "${TIVRA_SKIP_BUILD:-0}" != "1" ]; then
  # Only what this command runs: the program and the stand-in (the test
  # command builds the tests and benchmarks).
  TIVRA_BUILD_TARGETS="tivra tivra-devserver" "$ROOT/scripts/build.sh" "$BUILD_DIR"
fi

DEVSERVER="$BUILD_DIR/devserver/tivra-devserver"
PROGRAM="$BUILD_DIR/src/tivra"
for f in "$DEVSERVER" "$PROGRAM"; do
  if [ ! -x "$f" ]; then
    echo "run.sh: $f is missing; build first (scripts/build.sh $BUILD_DIR)" >&2
    exit 1
  fi
done

mkdir -p "$RUN_HOME"
chmod 700 "$RUN_HOME"
SERVER_DATA="$RUN_HOME/devserver"
PROFILE="$RUN_HOME/profile"
mkdir -p "$SERVER_DATA" "$PROFILE/config" "$PROFILE/data" "$PROFILE/cache"

PIDS=()
XVFB_PID=""
cleanup() {
  trap - EXIT INT TERM
  for pid in "${PIDS[@]}"; do
    kill "$pid" 2>/dev/null || true
  done
  for pid in "${PIDS[@]}"; do
    wait "$pid" 2>/dev/null || true
  done
  if [ -n "$XVFB_PID" ]; then
    kill "$XVFB_PID" 2>/dev/null || true
    wait "$XVFB_PID" 2>/dev/null || true
  fi
}
trap cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

# The demo password: the one given, else the one stored with the stand-in's
# data when the account was first made, else a new random one.
PASSWORD_FILE="$SERVER_DATA/demo-password"
if [ -n "${TIVRA_DEMO_PASSWORD:-}" ]; then
  DEMO_PASSWORD="$TIVRA_DEMO_PASSWORD"
elif [ -s "$PASSWORD_FILE" ]; then
  DEMO_PASSWORD="$(cat "$PASSWORD_FILE")"
else
  DEMO_PASSWORD="$(LC_ALL=C tr -dc 'abcdefghijkmnpqrstuvwxyzABCDEFGHJKLMNPQRSTUVWXYZ23456789' </dev/urandom | head -c 12 || true)"
fi

SERVER_LOG="$RUN_HOME/devserver.log"
: >"$SERVER_LOG"
TIVRA_DEMO_PASSWORD="$DEMO_PASSWORD" "$DEVSERVER" --port "$PORT" --data "$SERVER_DATA" --seed-demo >"$SERVER_LOG" 2>&1 &
PIDS+=("$!")

LISTEN_PORT=""
for _ in $(seq 1 200); do
  LISTEN_PORT="$(sed -n 's/^listening on \([0-9][0-9]*\)$/\1/p' "$SERVER_LOG" | head -n 1)"
  [ -n "$LISTEN_PORT" ] && break
  if ! kill -0 "${PIDS[0]}" 2>/dev/null; then
    echo "run.sh: tivra-devserver did not start:" >&2
    cat "$SERVER_LOG" >&2
    exit 1
  fi
  sleep 0.1
done
if [ -z "$LISTEN_PORT" ]; then
  echo "run.sh: tivra-devserver did not report its port:" >&2
  cat "$SERVER_LOG" >&2
  exit 1
fi

for _ in $(seq 1 100); do
  grep -q 'demo account' "$SERVER_LOG" && break
  sleep 0.1
done
if grep -q '^demo account: demo (already present)' "$SERVER_LOG"; then
  if [ -s "$PASSWORD_FILE" ]; then
    DEMO_PASSWORD="$(cat "$PASSWORD_FILE")"
  else
    DEMO_PASSWORD="(set when the account was first created; remove $SERVER_DATA to start afresh)"
  fi
elif grep -q '^demo account: demo ' "$SERVER_LOG"; then
  (umask 077 && printf '%s' "$DEMO_PASSWORD" >"$PASSWORD_FILE")
else
  echo "run.sh: the demo account was not created:" >&2
  cat "$SERVER_LOG" >&2
fi

# Point the program at the stand-in: "server/custom_url" in its settings file
# (organisation "Calvenor", application "settings") of this run's profile.
SETTINGS="$PROFILE/config/Calvenor/settings.ini"
mkdir -p "$(dirname "$SETTINGS")"
touch "$SETTINGS"
URL="http://127.0.0.1:$LISTEN_PORT"
TMP="$SETTINGS.tmp.$$"
awk -v url="$URL" '
  BEGIN { in_server = 0; done = 0 }
  /^\[.*\]$/ {
    if (in_server && !done) { print "custom_url=" url; done = 1 }
    in_server = ($0 == "[server]")
    print; next
  }
  in_server && /^custom_url=/ { if (!done) { print "custom_url=" url; done = 1 }; next }
  { print }
  END {
    if (!done) {
      if (!in_server) { print ""; print "[server]" }
      print "custom_url=" url
    }
  }' "$SETTINGS" >"$TMP"
mv "$TMP" "$SETTINGS"

if [ -z "${DISPLAY:-}" ]; then
  for n in $(seq 90 140); do
    if [ ! -e "/tmp/.X$n-lock" ] && [ ! -e "/tmp/.X11-unix/X$n" ]; then
      Xvfb ":$n" -screen 0 1920x1080x24 -nolisten tcp >/dev/null 2>&1 &
      XVFB_PID="$!"
      for _ in $(seq 1 50); do
        [ -e "/tmp/.X11-unix/X$n" ] && break
        sleep 0.1
      done
      export DISPLAY=":$n"
      echo "No display: started a private Xvfb on $DISPLAY (connect a viewer to it, or set DISPLAY to run on yours)."
      break
    fi
  done
  if [ -z "${DISPLAY:-}" ]; then
    echo "run.sh: no display and no free display number for Xvfb" >&2
    exit 1
  fi
fi

echo "Cloud stand-in: $URL (data in $SERVER_DATA, log in $SERVER_LOG)"
echo "Demo account:   demo"
echo "Password:       $DEMO_PASSWORD"
echo "Program profile: $PROFILE (settings $SETTINGS)"
echo "Press Ctrl+C to stop the program and the stand-in."

XDG_CONFIG_HOME="$PROFILE/config" XDG_DATA_HOME="$PROFILE/data" XDG_CACHE_HOME="$PROFILE/cache" \
  QT_QPA_PLATFORM=xcb "$PROGRAM" &
PIDS+=("$!")
PROGRAM_PID="$!"

set +e
wait "$PROGRAM_PID"
STATUS=$?
set -e
echo "Tivra ended (exit code $STATUS)."
exit "$STATUS"
