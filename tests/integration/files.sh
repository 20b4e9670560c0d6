#!/usr/bin/env bash
# The files the program replaces (settings.ini, zrq.srm, the imported image, the coverage files)
# when a write of one is killed, when the disk is full or read-only, and the game's saves when the
# program is killed while playing. Each side runs in a base folder of its own; the settings are
# written by a guest that joins a host over loopback, so this runs inside a private network
# namespace, under an X server; every program is bounded by `timeout`.
#   files.sh MODE, with in the environment PROGRAM, IMAGE, PORT and WORKDIR.
# Modes:
#   kill      each write is killed (strace sends SIGKILL at its first or second write): the old file
#             is whole, nothing cut lies under a final name, and the next start removes what was left
#   full      each write on a full disk (a small tmpfs, filled): a line with the cause, the old file
#             as it was, nothing left
#   readonly  battery RAM on a file system mounted read-only: the line names the file system
#   save      play with the bot until the game has saved a finished round, kill -9: the file holds
#             that save and the next start takes it
set -euo pipefail
source "$(dirname "$0")/wait.sh"
mode=$1
# Mounting needs a mount namespace of our own, which a user namespace's root may make.
if { [ "$mode" = full ] || [ "$mode" = readonly ]; } && [ -z "${FILES_MOUNTS:-}" ]; then
  FILES_MOUNTS=1 exec unshare --mount --propagation private bash "$0" "$@"
fi
rm -rf "$WORKDIR"
mkdir -p "$WORKDIR"
export SDL_AUDIODRIVER=dummy
prog=$(basename "$PROGRAM")

failed=0
fail() {
  echo "FAIL: $*"
  failed=1
}

# folder DIR: a base folder with the program and the image.
folder() {
  mkdir -p "$1"
  cp "$PROGRAM" "$1/"
  cp "$IMAGE" "$1/Zarnoque (USA).sfc"
}

# start DIR ARGS...: the program of DIR in the background (ARGS may start with a wrapper such as
# strace; `@` stands for the program), output in DIR.out, the pid of its `timeout` in $pid.
start() {
  local dir=$1
  shift
  local args=() arg
  for arg in "$@"; do
    if [ "$arg" = @ ]; then args+=("$dir/$prog"); else args+=("$arg"); fi
  done
  if [ -e "$dir.out" ]; then cat "$dir.out" >>"$WORKDIR/earlier.log"; fi
  echo "=== $dir: $*" >>"$WORKDIR/earlier.log"
  (cd "$dir" && exec timeout 120 "${args[@]}") >"$dir.out" 2>&1 &
  pid=$!
}

# run DIR ARGS...: the same in the foreground; its exit code in $rc.
run() {
  start "$@"
  rc=0
  wait "$pid" || rc=$?
}

# waitLine DIR REGEX SECONDS: true once DIR's output holds a line matching REGEX.
waitLine() { waitFor "$1.out" "$2" "$3"; }

expectLine() {
  grep -qE "$2" "$1.out" || fail "$1.out has no line like: $2"
}

# expectText DIR TEXT: DIR's output holds the line TEXT, as it is.
expectText() {
  grep -qxF "$2" "$1.out" || fail "$1.out has no line: $2"
}

# same FILE TEXT: the file holds exactly TEXT's bytes (a file of its own).
same() {
  cmp -s "$1" "$2" || fail "$1 is not as it was ($(stat -c %s "$1" 2>/dev/null || echo no) bytes)"
}

# killedAt PATH N: a wrapper that kills the program with SIGKILL when it starts its N-th write to
# PATH (more than one PATH: -P before each).
killedAt() {
  local n=$1
  shift
  wrap=(strace -qq -f -o /dev/null)
  for p in "$@"; do wrap+=(-P "$p"); done
  wrap+=(-e trace=write -e "inject=write:signal=SIGKILL:when=$n")
}

# join DIR WRAP...: a host in $WORKDIR/host and the program of DIR joining it, run through WRAP; the
# guest writes its settings once connected. Both are ended as a desktop ends them unless they died.
host=$WORKDIR/host
join() {
  local dir=$1
  shift
  start "$host" @ --host "$PORT" --loopback
  local hostPid=$pid
  waitLine "$host" "hosting on port $PORT" 60 || fail "the host did not listen"
  start "$dir" "$@" @ --join "127.0.0.1:$PORT"
  local guestPid=$pid
  waitLine "$dir" "online: connected|settings not saved" 60 || true
  sleep 1
  kill -TERM "$guestPid" 2>/dev/null || true
  wait "$guestPid" || true
  kill -TERM "$hostPid" 2>/dev/null || true
  wait "$hostPid" || true
}

# leftoverRemoved DIR FILE: the next start in DIR removes FILE.tmp and says so.
leftoverRemoved() {
  [ -e "$2.tmp" ] || fail "the killed write left no $2.tmp (was it killed?)"
  run "$1" @ --import missing.sfc
  expectText "$1" "removed $2.tmp, left by a write that did not finish"
  [ ! -e "$2.tmp" ] || fail "$2.tmp is still there after the next start"
}

settings="; my own settings, kept by hand
net_port = 7011
net_delay = 4
last_host = 192.168.1.20
player1 = keyboard
"
# 8 KiB of battery RAM that the game replaces with a new record, as a file of the cartridge's size.
srmBytes() { head -c 8192 /dev/zero | tr '\0' 'S'; }

case $mode in
  kill)
    folder "$host"
    a=$WORKDIR/a
    folder "$a"
    printf '%s' "$settings" >"$WORKDIR/settings.before"
    cp "$WORKDIR/settings.before" "$a/settings.ini"
    killedAt 1 "$a/settings.ini.tmp"
    join "$a" "${wrap[@]}"
    expectLine "$a" "online: connected"
    same "$a/settings.ini" "$WORKDIR/settings.before"
    leftoverRemoved "$a" "$a/settings.ini"

    b=$WORKDIR/b
    folder "$b"
    srmBytes >"$WORKDIR/srm.before"
    cp "$WORKDIR/srm.before" "$b/zrq.srm"
    killedAt 1 "$b/zrq.srm.tmp"
    run "$b" "${wrap[@]}" @ --bot
    [ "$rc" -eq 137 ] || fail "play ended with $rc, not killed on its battery write"
    same "$b/zrq.srm" "$WORKDIR/srm.before"
    leftoverRemoved "$b" "$b/zrq.srm"

    c=$WORKDIR/c
    mkdir -p "$c"
    cp "$PROGRAM" "$c/"
    head -c 110 /dev/urandom >"$c/Zarnoque (USA).sfc"
    cp "$c/Zarnoque (USA).sfc" "$WORKDIR/image.before"
    killedAt 1 "$c/Zarnoque (USA).sfc.tmp"
    run "$c" "${wrap[@]}" @ --import "$IMAGE"
    [ "$rc" -eq 137 ] || fail "--import ended with $rc, not killed on its write"
    same "$c/Zarnoque (USA).sfc" "$WORKDIR/image.before"
    leftoverRemoved "$c" "$c/Zarnoque (USA).sfc"

    # The file is named by the time at the end of the run: every second the run may end in.
    d=$WORKDIR/d
    folder "$d"
    mkdir -p "$d/coverage"
    now=$(date +%s)
    paths=()
    for s in $(seq "$now" $((now + 60))); do paths+=("$d/coverage/trace_bot_$s.txt.tmp"); done
    killedAt 2 "${paths[@]}"
    run "$d" "${wrap[@]}" @ --trace 120
    [ "$rc" -eq 137 ] || fail "--trace ended with $rc, not killed on its coverage write"
    mapfile -t left < <(find "$d/coverage" -name 'trace_bot_*.txt.tmp')
    [ "$(find "$d/coverage" -name '*.txt' | wc -l)" -eq 0 ] || fail "a cut coverage file lies under its own name"
    if [ "${#left[@]}" -eq 1 ]; then
      [ "$(stat -c %s "${left[0]}")" -gt 0 ] || fail "the coverage write was killed before it began"
      leftoverRemoved "$d" "${left[0]%.tmp}"
    else
      fail "the killed coverage write left ${#left[@]} temporary files"
    fi
    ;;
  full)
    folder "$host"
    disk=$WORKDIR/disk
    mkdir -p "$disk"
    mount -t tmpfs -o size=16m tmpfs "$disk"
    folder "$disk"
    mkdir -p "$disk/coverage"
    printf '%s' "$settings" >"$WORKDIR/settings.before"
    cp "$WORKDIR/settings.before" "$disk/settings.ini"
    srmBytes >"$WORKDIR/srm.before"
    cp "$WORKDIR/srm.before" "$disk/zrq.srm"
    cp "$disk/Zarnoque (USA).sfc" "$WORKDIR/image.before"
    head -c 100 /dev/zero >"$disk/coverage/trace_bot_1.txt"
    dd if=/dev/zero of="$disk/filler" bs=4096 2>/dev/null || true
    [ "$(df --output=avail "$disk" | tail -1)" -eq 0 ] || fail "the disk is not full"

    join "$disk"
    expectText "$disk" "settings not saved to $disk/settings.ini: can't write $disk/settings.ini.tmp: No space left on device"
    same "$disk/settings.ini" "$WORKDIR/settings.before"

    start "$disk" @ --interp
    waitLine "$disk" "joystick device" 30 || fail "play did not start"
    sleep 5
    kill -TERM "$pid"
    wait "$pid" || true
    expectText "$disk" "battery RAM not saved to $disk/zrq.srm: can't write $disk/zrq.srm.tmp: No space left on device"
    same "$disk/zrq.srm" "$WORKDIR/srm.before"
    # Play in the interpreter records every instruction, and writes its coverage file at its end.
    expectLine "$disk" "^can't write $disk/coverage/play_[0-9]+\.txt$"

    run "$disk" @ --import "$WORKDIR/image.before"
    [ "$rc" -eq 1 ] || fail "--import on a full disk ended with $rc"
    image="$disk/Zarnoque (USA).sfc"
    expectText "$disk" "can't write $image: can't write $image.tmp: No space left on device"
    same "$disk/Zarnoque (USA).sfc" "$WORKDIR/image.before"

    # The trace mode finds the folder full before it starts.
    run "$disk" @ --trace 60
    [ "$rc" -eq 1 ] || fail "--trace on a full disk ended with $rc"
    expectText "$disk" "can't write into $disk/coverage/: No space left on device"
    [ "$(find "$disk/coverage" -name '*.txt' | wc -l)" -eq 1 ] || fail "a coverage file was left on a full disk"
    mapfile -t left < <(find "$disk" -name '*.tmp')
    [ "${#left[@]}" -eq 0 ] || fail "left on the full disk: ${left[*]}"
    umount "$disk"
    ;;
  readonly)
    disk=$WORKDIR/disk
    mkdir -p "$disk"
    mount -t tmpfs -o size=16m tmpfs "$disk"
    folder "$disk"
    srmBytes >"$WORKDIR/srm.before"
    cp "$WORKDIR/srm.before" "$disk/zrq.srm"
    mount -o remount,ro "$disk"
    start "$disk" @ --bot
    waitLine "$disk" "joystick device" 30 || fail "play did not start"
    sleep 5
    kill -TERM "$pid"
    wait "$pid" || true
    expectText "$disk" "battery RAM not saved to $disk/zrq.srm: the file system of $disk/ is read-only"
    if grep -q "the file is read-only" "$disk.out"; then fail "the line blames the file"; fi
    same "$disk/zrq.srm" "$WORKDIR/srm.before"
    umount "$disk"
    ;;
  save)
    a=$WORKDIR/a
    folder "$a"
    start "$a" @ --bot
    game=
    while [ -z "$game" ]; do game=$(pgrep -P "$pid" || sleep 0.05); done
    # The record counts finished rounds at byte 8 (16 bits); the bot finishes one in under a minute.
    rounds() { od -An -tu2 -j8 -N2 "$a/zrq.srm" 2>/dev/null | tr -d ' '; }
    end=$((SECONDS + 100))
    while [ "$SECONDS" -le "$end" ] && [ "$(rounds)" = "" -o "$(rounds)" = 0 ]; do sleep 0.5; done
    kill -KILL "$game"
    wait "$pid" || true
    [ -n "$(rounds)" ] && [ "$(rounds)" -ge 1 ] || fail "no finished round in zrq.srm when play was killed"
    [ "$(stat -c %s "$a/zrq.srm")" -eq 8192 ] || fail "zrq.srm is not the cartridge's 8 KiB"
    [ ! -e "$a/zrq.srm.tmp" ] || fail "a temporary file was left"
    cp "$a/zrq.srm" "$WORKDIR/srm.saved"
    # The next start takes it: no refusal, and a play that ends writes the same record back.
    start "$a" @ --bot
    waitLine "$a" "joystick device" 30 || fail "play did not start"
    sleep 1
    kill -TERM "$pid"
    wait "$pid" || true
    if grep -q "battery RAM not" "$a.out"; then fail "the next start did not take the save"; fi
    same "$a/zrq.srm" "$WORKDIR/srm.saved"
    ;;
  *)
    fail "no mode $mode"
    ;;
esac
cat "$WORKDIR/earlier.log"
for out in "$WORKDIR"/*.out; do
  echo "--- last run in ${out%.out}"
  cat "$out"
done
exit $failed
