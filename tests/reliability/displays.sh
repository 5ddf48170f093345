#!/usr/bin/env bash
# Displays that will not do what the demo asks: no usable OpenGL, one that
# cannot be reached, one that refuses the connection, one that accepts it
# and never answers.
#
#   displays.sh OUTPUT-DIR     (the programs come from SKM_* variables)
set -euo pipefail

out=$1
source "$(dirname "$0")/../support/xsession.sh"
start_xvfb

start_app
shot_settled accelerated
xdotool key Escape
wait_app "$patience"

# --- No usable OpenGL: the software renderer, the same picture ------------------
while read -r name setting; do
    start_app env "$setting"
    shot_settled "$name"
    xdotool key Escape
    wait_app "$patience"
    [[ "$status" == "0" ]] && pass "$name: runs, Escape gives 0" || fail "$name: status $status"
    [[ ! -s "$out/app.err" ]] && pass "$name: nothing on standard error" ||
        fail "$name: the demo said: $(cat "$out/app.err")"
    differing=$(differing_pixels accelerated "$name")
    same_but_edges accelerated "$name" &&
        pass "$name: the same picture ($differing pixels differ, all along edges)" ||
        fail "$name: the picture differs beyond the edges of shapes ($differing pixels)"
done <<'CASES'
indirect-glx LIBGL_ALWAYS_INDIRECT=1
no-gl-drivers LIBGL_DRIVERS_PATH=/nonexistent
CASES

# --- Displays that cannot be used: one line, naming the display, status 1 --------
expect_error() { # name, expected pattern, then the environment settings
    local name=$1 pattern=$2
    shift 2
    status=0
    env "$@" timeout "$patience" "$app" >"$out/$name.out" 2>"$out/$name.err" || status=$?
    [[ "$status" == "1" ]] && pass "$name: status 1" || fail "$name: status $status"
    [[ "$(wc -l <"$out/$name.err")" == "1" ]] && grep -q "^Error: $pattern" "$out/$name.err" &&
        pass "$name: $(cat "$out/$name.err")" || fail "$name: stderr was: $(cat "$out/$name.err")"
}
free_display=":$((display_number + 1))"
expect_error unreachable "No display found: the X11 display '$free_display' cannot be reached" \
    DISPLAY="$free_display"
expect_error refused "No display found: the X11 display '$DISPLAY' refused the connection: Authorization" \
    XAUTHORITY=/nonexistent
expect_error no-name "No display found: the X11 display 'nowhere' is not a valid display name" \
    DISPLAY=nowhere

# --- A display that accepts the connection and never answers ---------------------
kill -STOP "$xvfb_pid"
SECONDS_BEFORE=$SECONDS
expect_error stopped "The display does not answer: the X11 display '$DISPLAY' did not answer within 10 seconds"
took=$((SECONDS - SECONDS_BEFORE))
((took <= 10 + 5)) && pass "stopped display: gave up after $took s" || fail "stopped display: took $took s"

# Ctrl+C and SIGTERM during that wait end it at once.
for signal in INT TERM; do
    env --default-signal=INT "$app" >"$out/app.out" 2>"$out/app.err" &
    app_pid=$!
    sleep 1 # inside the wait for the display by now, or still starting: both must end
    kill -s "$signal" "$app_pid"
    wait_app 5
    want=$((128 + $(kill -l "$signal")))
    [[ "$status" == "$want" ]] && pass "SIG$signal while the display does not answer: ends (status $status)" ||
        fail "SIG$signal while the display does not answer: status $status, not $want"
done
kill -CONT "$xvfb_pid"

finish
