#!/usr/bin/env bash
# The demo in a terminal: it titles the terminal while it runs and gives the
# old title back on every way out, and a background job never stops on it.
#
#   terminal.sh OUTPUT-DIR     (the programs come from SKM_* variables)
set -euo pipefail

out=$1
source "$(dirname "$0")/../support/xsession.sh"
start_xvfb

esc=$'\e'
push="${esc}[22;0t"
set_title="${esc}]0;OutputInfo"$'\a'
pop="${esc}[23;0t"
expect_terminal() { # name, expected status, expected bytes
    local got
    got=$(cat "$out/$1.tty")
    [[ "$status" == "$2" ]] && pass "$1: status $2" || fail "$1: status $status, not $2"
    [[ "$got" == "$3" ]] && pass "$1: the terminal got $(printf '%q' "$got")" ||
        fail "$1: the terminal got $(printf '%q' "$got"), not $(printf '%q' "$3")"
}

# --- The error path: no display ----------------------------------------------------
status=0
env -u DISPLAY "$pty_run" "$out/no-display.tty" "$app" 2>"$out/no-display.err" || status=$?
expect_terminal no-display 1 "$push$set_title$pop"

# --- The ordinary path: Escape -------------------------------------------------------
rm -f "$out/escape.tty.pid"
"$pty_run" "$out/escape.tty" "$app" 2>"$out/app.err" &
runner=$!
await "the program to start in its terminal" test -s "$out/escape.tty.pid"
app_pid=$(cat "$out/escape.tty.pid")
find_window
xdotool key Escape
status=0
wait "$runner" || status=$?
app_pid=
expect_terminal escape 0 "$push$set_title$pop"

# --- A signal while the display does not answer ----------------------------------
kill -STOP "$xvfb_pid"
rm -f "$out/signal.tty.pid"
"$pty_run" "$out/signal.tty" "$app" 2>"$out/app.err" &
runner=$!
await "the program to start in its terminal" test -s "$out/signal.tty.pid"
sleep 1 # inside the wait for the display by now
kill -TERM "$(cat "$out/signal.tty.pid")"
status=0
wait "$runner" || status=$?
kill -CONT "$xvfb_pid"
expect_terminal signal 143 "$push$set_title$pop"

# --- A background job of a terminal set to `tostop` ----------------------------------
status=0
env -u DISPLAY "$pty_run" --background "$out/background.tty" "$app" 2>"$out/background.err" ||
    status=$?
expect_terminal background 1 ""
grep -q '^Error: No display found' "$out/background.err" &&
    pass "background: it ran to its error instead of stopping" ||
    fail "background: stderr was: $(cat "$out/background.err")"

finish
