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

# --- A slow open: said on a terminal, and only there ------------------------------------
# A rig read from a pipe opens once the test writes it: as slow as need be.
# The test holds each pipe open too, so that the program's open returns and
# its read waits. The run without a terminal starts first: once the run on a
# terminal has said it is loading, the other has been loading longer.
rig="$(dirname "$0")/../../rigs/strip.json"
has_open() { # pid, file
    local fd
    for fd in /proc/"$1"/fd/*; do
        [[ "$(readlink "$fd" 2>/dev/null)" == "$2" ]] && return 0
    done
    return 1
}
rm -f "$out/quiet.json" "$out/slow.json"
mkfifo "$out/quiet.json" "$out/slow.json"
exec 7<>"$out/quiet.json" 8<>"$out/slow.json"
"$app" --rig "$out/quiet.json" --write-rig "$out/quiet-out.json" >"$out/quiet.out" \
    2>"$out/quiet.err" 7>&- 8>&- &
quiet_pid=$!
helpers+=("$quiet_pid")
await "the run without a terminal to open its pipe" has_open "$quiet_pid" "$(realpath "$out/quiet.json")"
: >"$out/slow.tty"
script -qefc "$(printf '%q ' "$app" --rig "$out/slow.json" --write-rig "$out/slow-out.json")" \
    /dev/null >"$out/slow.tty" 7>&- 8>&- &
slow_pid=$!
helpers+=("$slow_pid")
await "the run on a terminal to say it is loading" grep -q "^Loading $out/slow.json\.\.\.$" "$out/slow.tty"
cat "$rig" >&7
cat "$rig" >&8
exec 7>&- 8>&-
status=0
wait "$slow_pid" || status=$?
expect_terminal slow 0 "Loading $out/slow.json..."$'\r'
status=0
wait "$quiet_pid" || status=$?
[[ "$status" == 0 && ! -s "$out/quiet.err" && ! -s "$out/quiet.out" ]] &&
    pass "a slow open without a terminal says nothing" ||
    fail "a slow open without a terminal: status $status, said $(cat "$out/quiet.out" "$out/quiet.err")"
cmp -s "$out/quiet-out.json" "$out/slow-out.json" && pass "both slow opens read the rig whole" ||
    fail "the slow opens wrote different rigs"

finish
