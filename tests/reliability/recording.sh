#!/usr/bin/env bash
# Recordings cut short and recordings too long: Ctrl+C, SIGTERM and SIGKILL
# during --record, what a write cut short leaves and the next removes, the
# bounds a recording is held to, and what a long one says before it starts.
# No display is used.
#
#   recording.sh OUTPUT-DIR     (the programs come from SKM_* variables)
set -euo pipefail

out=$1
source "$(dirname "$0")/../support/xsession.sh"
rigs="$(dirname "$0")/../../rigs"
rec="$out/rec"
rm -rf "$rec"
mkdir -p "$rec"

# A recording of ten minutes, long enough to be cut short, in the background.
start_recording() {
    env -u DISPLAY -u WAYLAND_DISPLAY --default-signal=INT "$app" --rig "$rigs/strip.json" \
        --clip bend --seconds 600 --record "$1" >"$out/app.out" 2>"$out/app.err" &
    app_pid=$!
}
# The names in the folder, the hidden ones too.
names() { ls -A "$rec" | tr '\n' ' '; }
temporary_begun() { compgen -G "$rec/.clip.gif.*.tmp" >/dev/null; }

# --- Ctrl+C and SIGTERM: the old file kept, nothing left, the signal's status ---
printf 'the old recording' >"$rec/clip.gif"
cp "$rec/clip.gif" "$out/old.gif"
for signal in INT TERM; do
    start_recording "$rec/clip.gif"
    await "the recording's frames to reach the disk" temporary_begun
    kill -s "$signal" "$app_pid"
    wait_app "$patience"
    want=$((128 + $(kill -l "$signal")))
    [[ "$status" == "$want" ]] && pass "SIG$signal during --record: status $status" ||
        fail "SIG$signal during --record: status $status, not $want"
    cmp -s "$rec/clip.gif" "$out/old.gif" && pass "SIG$signal during --record: the old file is kept" ||
        fail "SIG$signal during --record replaced the old file ($(stat -c %s "$rec/clip.gif") bytes)"
    [[ "$(names)" == "clip.gif " ]] && pass "SIG$signal during --record: nothing is left behind" ||
        fail "SIG$signal during --record left: $(names)"
done

# --- SIGKILL leaves the frames so far; the next write of the file removes them ---
start_recording "$rec/clip.gif"
await "the recording's frames to reach the disk" temporary_begun
killed=$(compgen -G "$rec/.clip.gif.*.tmp")
kill -KILL "$app_pid"
wait_app "$patience"
[[ -e "$killed" ]] || fail "SIGKILL during --record left nothing to remove"
# A temporary of a process still running (this script) is another's write.
printf 'being written' >"$rec/.clip.gif.$$.tmp"
status=0
env -u DISPLAY -u WAYLAND_DISPLAY timeout "$patience" "$app" --rig "$rigs/strip.json" --clip bend \
    --fps 10 --record "$rec/clip.gif" >"$out/app.out" 2>"$out/app.err" || status=$?
[[ "$status" == 0 && ! -e "$killed" ]] &&
    pass "a recording removes what a killed one of the same file left ($(basename "$killed"))" ||
    fail "after a killed recording: status $status, $(cat "$out/app.err"), left: $(names)"
[[ -e "$rec/.clip.gif.$$.tmp" ]] && pass "a temporary of a process still running is kept" ||
    fail "a temporary of a running process was removed"
cmp -s "$rec/clip.gif" "$out/old.gif" && fail "the recording was not written" ||
    pass "the recording is written in its place"
rm -f "$rec/.clip.gif.$$.tmp"

# --- A disk that fills while a GIF is written: it stops there, the old file kept -------
cp "$out/old.gif" "$rec/clip.gif"
status=0
(
    ulimit -f 200 # 100 KiB, as a disk that fills up
    exec env -u DISPLAY -u WAYLAND_DISPLAY timeout "$patience" "$app" --rig "$rigs/strip.json" \
        --clip bend --seconds 600 --record "$rec/clip.gif" >"$out/app.out" 2>"$out/app.err"
) || status=$?
[[ "$status" == 1 && "$(cat "$out/app.err")" == "Error: Cannot write the recording: $rec/clip.gif: File too large" ]] &&
    cmp -s "$rec/clip.gif" "$out/old.gif" && [[ "$(names)" == "clip.gif " ]] &&
    pass "a GIF past the disk's room: $(cat "$out/app.err"); the old file kept, nothing left" ||
    fail "a GIF past the disk's room: status $status, $(cat "$out/app.err"), left $(names)"

# --- Bounds, said before anything is drawn: status 2 and what would fit ---------------
sed 's/"name":"bend","duration":4.0/"name":"bend","duration":86400/' "$rigs/strip.json" >"$out/long.json"
# Played 200 times, 4 s a pass: a recording holds every pass, 800 s.
sed -e 's/"version": 2/"version": 5/' \
    -e 's/"name":"bend","duration":4.0,"loop":true/"name":"bend","duration":4.0,"loop":false,"plays":200/' \
    "$rigs/strip.json" >"$out/passes.json"
while IFS='|' read -r args message; do
    read -ra words <<<"${args//@out@/$out}"
    status=0
    env -u DISPLAY -u WAYLAND_DISPLAY timeout "$patience" "$app" "${words[@]}" >"$out/app.out" \
        2>"$out/app.err" || status=$?
    [[ "$status" == 2 && "$(head -n 1 "$out/app.err")" == "skinned-mesh: ${message//@out@/$out}" &&
        "$(names)" == "clip.gif " ]] && pass "'$args': refused, status 2" ||
        fail "'$args': status $status, said $(cat "$out/app.err"), left $(names)"
done <<'CASES'
--rig @out@/long.json --clip bend --record @out@/rec/a.gif|--record @out@/rec/a.gif: one pass of the clip bend lasts 86400 s, longer than a recording may last (600 s): give --seconds
--rig @out@/passes.json --clip bend --record @out@/rec/a.gif|--record @out@/rec/a.gif: 200 passes of the clip bend last 800 s, longer than a recording may last (600 s): give --seconds
--rig @out@/long.json --clip bend --size 4096x4096 --seconds 600 --record @out@/rec/a.webp|--record @out@/rec/a.webp: 18000 frames of 4096 x 4096 are more than a WebP may hold (libwebp keeps every frame in memory until the end; 17179869184 pixels in all): at most 1024 frames at that size (--seconds 34.1 at 30 fps), or a GIF, which is written as it is made
CASES
# At most what it says fits, it records.
status=0
env -u DISPLAY -u WAYLAND_DISPLAY timeout "$patience" "$app" --rig "$out/long.json" --clip bend \
    --seconds 2 --record "$rec/two.gif" >"$out/app.out" 2>"$out/app.err" || status=$?
[[ "$status" == 0 && -s "$rec/two.gif" ]] && pass "--seconds records a clip longer than a recording may last" ||
    fail "--seconds of a long clip: status $status, $(cat "$out/app.err")"
rm -f "$rec/two.gif"

# --- On a terminal, a long recording says what it will make before it starts ---------
status=0
env -u DISPLAY -u WAYLAND_DISPLAY script -qec "$(printf '%q ' "$app" --rig "$rigs/strip.json" \
    --clip bend --fps 100 --seconds 3 --record "$rec/long.webp")" /dev/null >"$out/tty.out" || status=$?
first=$(grep -a -m 1 'Recording ' "$out/tty.out" || true)
[[ "$status" == 0 && "$first" =~ Recording\ .*long\.webp:\ 300\ frames\ \(3\ s\ at\ 100\ fps\)\ of\ 800\ x\ 600,\ about\ [0-9]+\ (s|min)\ to\ make ]] &&
    grep -q $'\rRecording .*long.webp: frame 300 of 300\r$' "$out/tty.out" &&
    pass "on a terminal: ${BASH_REMATCH[0]}, then its progress" ||
    fail "on a terminal: status $status, $(tr '\r' '|' <"$out/tty.out" | head -c 300)"

finish
