#!/usr/bin/env bash
# Two copies of the program against each other over loopback, each in a base folder of its own
# with the image: copy A hosts on PORT, copy B joins it (or searches for it). Run inside a private
# network namespace; every program is bounded by `timeout`.
#   online.sh MODE, with in the environment A_PROGRAM and B_PROGRAM (the programs, with their DLLs
#   beside them), A_LAUNCHER and B_LAUNCHER (empty, or what runs them: wine-run), IMAGE, PORT and
#   WORKDIR.
# Modes:
#   pair     the online self-test of 3,000 frames: both print the same frame count and the same
#            final RAM hash and exit 0
#   kill     the guest is killed about 1,000 frames into the lockstep: the host reports the loss
#            within 5 s and exits 1
#   freeze   as kill, but the guest is stopped (SIGSTOP): its connection stays open and carries
#            nothing, and the host reports the loss 5 s after the last bytes, within 6.5 s
#   find     a hidden play run hosts and waits while find-hosts lists it
#   play     hidden play runs host and join: both play in lockstep, the guest leaves first and the
#            host learns it from its BYE; neither writes battery RAM or settings
#   battery  play runs in windows, ended as a desktop ends them (SIGTERM): the host writes its
#            battery RAM, the guest does not and remembers the host in its settings
#   pause    play runs in windows; the guest holds its Multiplayer menu open for 12 s, then its join
#            dialog for over 14 s, the last 8 s of them the dialog's message box for a wrong address
#            (keys typed by $XDRIVE, tests/gui/xdrive.cpp): the host's title says
#            that it waits for the paused guest, neither loses the other, and afterwards both play
#            on in step until Escape ends them (no desync in at least 240 frames, so two RAM hashes compared)
#   leave    play runs in windows; the guest stands still (its Multiplayer menu held open; a Windows
#            guest's join dialog, as a menu of that system closes when another window takes the keys)
#            and the host, its title saying that it waits, picks Multiplayer > Leave and play offline
#            with keys: it ends its online game with a goodbye and comes back as a second process
#            that plays offline (its title says neither online nor waiting, and it runs 300 frames
#            and more); the guest, once it goes on, says that its partner left
set -euo pipefail
source "$(dirname "$0")/wait.sh"
mode=$1
rm -rf "$WORKDIR"
mkdir -p "$WORKDIR/a" "$WORKDIR/b"
for side in a b; do
  var=${side^^}_PROGRAM
  prog=${!var}
  cp "$prog" "$WORKDIR/$side/"
  for dll in "$(dirname "$prog")"/*.dll; do
    if [ -e "$dll" ]; then cp "$dll" "$WORKDIR/$side/"; fi
  done
  cp "$IMAGE" "$WORKDIR/$side/Zarnoque (USA).sfc"
done
export SDL_AUDIODRIVER=dummy

failed=0
fail() {
  echo "FAIL: $*"
  failed=1
}

# run SIDE ARGS...: starts that side's program in the background, its output in $WORKDIR/SIDE.out;
# the pid of its `timeout` goes into the variable pid_SIDE.
run() {
  local side=$1
  shift
  local pvar=${side^^}_PROGRAM lvar=${side^^}_LAUNCHER
  local prog
  prog="$WORKDIR/$side/$(basename "${!pvar}")"
  # shellcheck disable=SC2086
  (cd "$WORKDIR/$side" && exec timeout 120 ${!lvar:-} "$prog" "$@") >"$WORKDIR/$side.out" 2>&1 &
  printf -v "pid_$side" '%s' "$!"
}

# waitLine SIDE REGEX SECONDS: true once the side's output holds a line matching REGEX.
waitLine() { waitFor "$WORKDIR/$1.out" "$2" "$3"; }

# A step that the next ones need failed: the rest is not tried.
stop() {
  fail "$*"
  exit 1
}

expectLine() {
  grep -qE "$2" "$WORKDIR/$1.out" || fail "$1 printed no line like: $2"
}

# finish SIDE WANTED: waits for the side to end and checks its exit code.
finish() {
  local pvar="pid_$1" rc=0
  wait "${!pvar}" || rc=$?
  [ "$rc" -eq "$2" ] || fail "$1 ended with $rc, wanted $2"
}

show() {
  for side in a b; do
    echo "--- $side: ${WORKDIR}/$side.out"
    cat "$WORKDIR/$side.out"
  done
}
trap show EXIT

# hostAndJoin: side a hosts on loopback and side b joins it; the run ends when either fails.
hostAndJoin() {
  run a --host "$PORT" --loopback
  waitLine a "hosting on port $PORT" 60 || stop "the host did not listen"
  run b --join "127.0.0.1:$PORT"
  waitLine b "online: connected" 60 || stop "the guest did not connect"
}

# openGuestMenu: the guest (window $guest) opens its Multiplayer menu, until the host (title
# $waiting) says that it waits for it. Under wine the suite's other programs run beside this one,
# and a window of theirs that comes to the front closes a menu, as on Windows.
openGuestMenu() {
  for try in 1 2 3; do
    "$XDRIVE" keys "$guest" alt+m || stop "no keys"
    "$XDRIVE" wait "$waiting" 10 && return
    [ "$try" -lt 3 ] || stop "the host's title does not say that it waits for the paused guest"
  done
}

case $mode in
  pair)
    run a --nettest host "$PORT" 3000
    waitLine a "hosting on port $PORT" 60 || fail "the host did not listen"
    run b --nettest guest "127.0.0.1:$PORT" 3000
    finish a 0
    finish b 0
    summary='lockstep frames, 0 desyncs, final RAM hash'
    host=$(sed -nE "s/^nettest host: ([0-9]+ $summary [0-9a-f]{8})\r?$/\1/p" "$WORKDIR/a.out")
    guest=$(sed -nE "s/^nettest guest: ([0-9]+ $summary [0-9a-f]{8})\r?$/\1/p" "$WORKDIR/b.out")
    [ -n "$host" ] && [ "$host" = "$guest" ] || fail "host and guest differ: '$host' / '$guest'"
    case $host in 3000\ *) ;; *) fail "not 3000 frames: '$host'" ;; esac
    ;;
  kill | freeze)
    # Killed, the guest's system ends its connection (a reset when bytes were left unread);
    # stopped, the connection stays open and silent.
    signal=KILL bound=5000 line="the connection closed without a goodbye|network error"
    [ "$mode" = kill ] || signal=STOP bound=6500 line="no input from the partner for 5000 ms"
    run a --nettest host "$PORT" 1000000
    waitLine a "hosting on port $PORT" 60 || stop "the host did not listen"
    run b --nettest guest "127.0.0.1:$PORT" 1000000
    waitLine b "online: connected" 60 || stop "the guest did not connect"
    sleep 3  # about 1,000 frames at the few hundred a second two copies play on a busy machine
    guest=$(pgrep -P "$pid_b")
    killed=$(date +%s%N)
    kill "-$signal" "$guest"
    if waitLine a "online: connection lost" 15; then
      took=$((($(date +%s%N) - killed) / 1000000))
      echo "the host reported the loss ${took} ms after SIG$signal"
      [ "$took" -le "$bound" ] || fail "the loss was reported after ${took} ms"
    else
      fail "the host did not report the loss"
    fi
    kill -KILL "$guest" 2>/dev/null || true
    finish a 1
    wait "$pid_b" || true
    expectLine a "^online: connection lost \\(($line)\\)"
    expectLine a "^nettest host: [0-9]+ lockstep frames, 0 desyncs"
    expectLine a "^nettest host: the partner was lost after [0-9]+ of 1000000 lockstep frames"
    ;;
  find)
    run a --hidden-test 300 --host "$PORT"
    waitLine a "hosting on port $PORT" 60 || fail "the host did not listen"
    run b --find-hosts 2 --loopback
    finish b 0
    finish a 0
    expectLine b "^this PC: [0-9.]+"
    expectLine b "^found: .* at 127\.0\.0\.1:$PORT, 1 of 2 players"
    ;;
  play)
    run a --bot --hidden-test 900 --host "$PORT"
    waitLine a "hosting on port $PORT" 60 || fail "the host did not listen"
    run b --hidden-test 600 --join "127.0.0.1:$PORT"
    finish b 0
    finish a 0
    expectLine a "^online: connected, playing as player 1 \(input delay 3 frames\)"
    expectLine b "^online: connected, playing as player 2 \(input delay 3 frames\)"
    expectLine b "^online: online guest - player 2, [0-9]+ lockstep frames, 0 desyncs, final RAM hash [0-9a-f]{8}"
    expectLine a "^online: connection lost \(partner left\) - continuing single-player"
    expectLine a "^online: partner left - hosting at [0-9.]+:$PORT - waiting for player 2, [0-9]+ lockstep frames"
    for f in a/zrq.srm b/zrq.srm b/settings.ini; do
      [ ! -e "$WORKDIR/$f" ] || fail "a hidden test wrote $f"
    done
    ;;
  battery)
    run a --host "$PORT" --loopback
    waitLine a "hosting on port $PORT" 60 || fail "the host did not listen"
    run b --join "127.0.0.1:$PORT"
    waitLine b "online: connected" 60 || fail "the guest did not connect"
    sleep 5  # past the few seconds after which play writes changed battery RAM
    kill -TERM "$pid_b"
    finish b 0
    kill -TERM "$pid_a"
    finish a 0
    [ -e "$WORKDIR/a/zrq.srm" ] || fail "the host wrote no battery RAM"
    [ ! -e "$WORKDIR/b/zrq.srm" ] || fail "the guest wrote battery RAM"
    grep -qx "last_host = 127.0.0.1" "$WORKDIR/b/settings.ini" 2>/dev/null || fail "the guest did not remember the host"
    [ ! -e "$WORKDIR/a/settings.ini" ] || fail "the host wrote settings"
    ;;
  pause)
    hostAndJoin
    guest="Zarnoque - native - online guest"
    waiting="Zarnoque - native - online host - player 1 - waiting for player 2 (its game is paused)"
    dialog="Multiplayer - Join a game"
    "$XDRIVE" wait "$guest" 60 || stop "no guest window"
    sleep 2
    openGuestMenu
    sleep 12
    "$XDRIVE" keys "$guest" j || stop "no keys"
    "$XDRIVE" wait "$dialog" 20 || stop "no join dialog"
    sleep 6
    # An address no game has: the dialog's message box, a loop of its own, for the rest. The
    # Windows dialog's focus starts on the list of games found, the Linux one's on the address.
    toAddress=()
    case $B_PROGRAM in *.exe) toAddress=(Tab) ;; esac
    "$XDRIVE" keys "$dialog" "${toAddress[@]}" apostrophe Return || fail "no keys"
    "$XDRIVE" wait "=Join a game" 20 || fail "no message box for a wrong address"
    sleep 8
    "$XDRIVE" wait "$waiting" 1 || fail "the host's title stopped saying that it waits"
    "$XDRIVE" keys "=Join a game" Return || fail "no keys"
    "$XDRIVE" gone "=Join a game" 20 || fail "Return did not close the message box"
    "$XDRIVE" keys "$dialog" Escape || fail "no keys"
    "$XDRIVE" gone "$dialog" 20 || fail "Escape did not close the join dialog"
    waitLine a "^online: waited [0-9]{2,}\.[0-9] s for player 2; going on at lockstep frame [0-9]+" 20 ||
      fail "the host did not go on after the guest's long pause"
    # Time for 240 frames even where two copies under wine on a loaded machine play 30 a second.
    sleep 12
    ! grep -q "connection lost" "$WORKDIR/a.out" "$WORKDIR/b.out" || fail "a side lost its partner"
    # Escape ends each as a user ends it, on every system; the guest first, with its BYE.
    "$XDRIVE" keys "$guest" Escape || fail "no keys"
    finish b 0
    "$XDRIVE" keys "Zarnoque - native" Escape || fail "no keys"
    finish a 0
    resumed=$(sed -nE 's/^online: waited [0-9]{2,}\.[0-9] s for player 2; going on at lockstep frame ([0-9]+)\r?$/\1/p' \
      "$WORKDIR/a.out" | tail -1)
    for side in a b; do
      frames=$(sed -nE 's/^online: .*, ([0-9]+) lockstep frames, 0 desyncs, final RAM hash .*/\1/p' \
        "$WORKDIR/$side.out")
      [ -n "$frames" ] || fail "$side: no summary with 0 desyncs"
      [ -n "$resumed" ] && [ -n "$frames" ] && [ "$frames" -ge $((resumed + 240)) ] ||
        fail "$side: $frames lockstep frames, fewer than 240 after the pause ended at ${resumed:-?}"
    done
    ;;
  leave)
    hostAndJoin
    game="Zarnoque - native"
    guest="$game - online guest"
    hostTitle="$game - online host"
    waiting="$hostTitle - player 1 - waiting for player 2 (its game is paused)"
    "$XDRIVE" wait "$guest" 60 || stop "no guest window"
    sleep 2
    # The second process is no child of this script: on a failure it is closed as a user would.
    trap 'show; [ -z "${restarted:-}" ] || "$XDRIVE" keys "$game (" Escape >/dev/null 2>&1 ||
      "$XDRIVE" keys "=$game" Escape >/dev/null 2>&1 || true' EXIT
    openGuestMenu
    # Its title changes when it learns that its partner left.
    held="$game - "
    case $B_PROGRAM in
      *.exe)
        held="Multiplayer - Join a game"
        "$XDRIVE" keys "$guest" j || stop "no keys"
        "$XDRIVE" wait "$held" 20 || stop "no join dialog"
        ;;
    esac
    sleep 2
    "$XDRIVE" wait "$waiting" 1 || stop "the host's title stopped saying that it waits"
    restarted=1
    "$XDRIVE" keys "$waiting" alt+m l || stop "no keys"
    waitLine a "^restarting with:" 30 || stop "the host did not leave its online game"
    finish a 0
    "$XDRIVE" gone "$hostTitle" 20 || fail "the host's title still says online or waiting"
    "$XDRIVE" wait "=$game" 60 || stop "the host did not come back offline"
    # The offline title shows the recompiled share from the 300th frame on.
    "$XDRIVE" wait "$game (" 60 || fail "the offline host did not play 300 frames"
    "$XDRIVE" gone "$hostTitle" 1 || fail "the offline host's title says online or waiting"
    ! grep -q "connection lost" "$WORKDIR/a.out" || fail "the host lost its partner instead of leaving"
    expectLine a "^online: online host - player 1, [0-9]+ lockstep frames, 0 desyncs"
    expectLine a "^restarting with: --loopback"$'\r'"?$"
    # The guest goes on: its partner's goodbye waited for it.
    "$XDRIVE" keys "$held" Escape || fail "no keys"
    waitLine b "^online: connection lost \(partner left\) - continuing single-player" 20 ||
      fail "the guest did not learn that its partner left"
    "$XDRIVE" wait "$game - partner disconnected" 20 || fail "the guest's title does not say that its partner left"
    "$XDRIVE" keys "$game - partner disconnected" Escape || fail "no keys"
    finish b 0
    "$XDRIVE" keys "$game" Escape || fail "no keys"
    "$XDRIVE" gone "$game" 30 || fail "the offline host did not end on Escape"
    restarted=
    # The second process's lines: after the restart in the first one's output, or in its own log
    # where it was given none (a Windows program started by another).
    offline=$(sed -n '/^restarting with:/,$p' "$WORKDIR/a.out"; cat "$WORKDIR/a/zrq.log" 2>/dev/null || true)
    frames=$(sed -nE 's/^audio \(new\): .* in ([0-9]+) frames\r?$/\1/p' <<<"$offline" | tail -1)
    [ -n "$frames" ] && [ "$frames" -ge 300 ] || fail "the offline host ran ${frames:-no} frames, not 300 or more"
    ! grep -q "^online:" <<<"$offline" || fail "the offline host plays online"
    ;;
  *)
    fail "no mode $mode"
    ;;
esac
exit $failed
