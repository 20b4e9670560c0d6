#!/usr/bin/env bash
# The menus and dialogs as a user meets them, on an X display (the Windows program under wine has X
# windows too), driven by zrq-xdrive with the keyboard:
#   menus    open Controllers > Player 2 (screenshot), pick its Keyboard item with Return (saved in
#            settings.ini, where it was automatic); open the join dialog
#            (screenshot) and close it with Escape; open the host dialog (screenshot) and confirm it
#            with Return: the program must come back as a second process hosting on loopback.
#   picker   a play run without an image shows the picker's first box (on Linux without zenity or
#            kdialog: the one that says so); Escape closes it and the run ends with exit code 1 and
#            the line that says how to give an image.
#   nojoin   a play run that joins where no game is hosted: while its message box says so and in
#            the offline play after it, the title no longer says that it is connecting.
# Run it in a private network namespace: the second process hosts a game.
#   menus.sh menus|picker|nojoin PROGRAM IMAGE WORKDIR SHOTS SUFFIX XDRIVE [LAUNCHER...]
set -uo pipefail
scenario=$1 program=$2 image=$3 workdir=$4 shots=$5 suffix=$6 xdrive=$7
shift 7
launcher=("$@")

fail() {
  echo "FAILED: $*"
  [ -f "$workdir/out.txt" ] && { echo "--- the program's output:"; cat "$workdir/out.txt"; }
  [ -f "$workdir/zrq.log" ] && { echo "--- zrq.log:"; cat "$workdir/zrq.log"; }
  # Nothing of the run may play on after it: under wine a program left running holds up everything
  # that waits for the prefix's programs to end. A restarted copy is no child of this script, so it
  # is closed as a user would.
  [ -n "${pid:-}" ] && kill "$pid" 2>/dev/null
  [ -n "${restarted:-}" ] && "$xdrive" keys "$game" Escape >/dev/null 2>&1
  exit 1
}

rm -rf "$workdir"
mkdir -p "$workdir" "$shots"
cp "$program" "$workdir/"
for dll in "$(dirname "$program")"/*.dll; do [ -e "$dll" ] && cp "$dll" "$workdir/"; done
name=$(basename "$program")
cd "$workdir" || exit 1
export SDL_AUDIODRIVER=dummy

start() {
  timeout 240 "${launcher[@]}" "./$name" "$@" >out.txt 2>&1 &
  pid=$!
}

# The program's first process has ended (the launcher's status is its); within 90 s, a bound that a
# loaded machine does not reach (wine there takes a few seconds to close a program).
finished() {
  for _ in $(seq 1 900); do
    kill -0 "$pid" 2>/dev/null || { wait "$pid"; return $?; }
    sleep 0.1
  done
  fail "the program did not end"
}

if [ "$scenario" = picker ]; then
  start
  "$xdrive" wait "=Zarnoque" 60 || fail "no explanation box"
  sleep 0.5
  "$xdrive" shot "=Zarnoque" "$shots/picker-$suffix.png"
  "$xdrive" keys "=Zarnoque" Escape || fail "no keys"
  "$xdrive" gone "=Zarnoque" 60 || fail "Escape did not close the explanation box"
  finished
  rc=$?
  [ "$rc" -eq 1 ] || fail "exit code $rc, wanted 1"
  grep -q -- "--rom PATH" out.txt && grep -q -- "--import PATH" out.txt || fail "no line on --rom and --import"
  # A Linux desktop without a file chooser: the first box says so, before offering to pick a file.
  if [ "$suffix" = linux ] && ! command -v zenity >/dev/null && ! command -v kdialog >/dev/null; then
    grep -q "^No file chooser was found" out.txt || fail "the first box did not say that there is no file chooser"
  fi
  cat out.txt
  echo "picker cancelled with Escape: exit code 1"
  exit 0
fi

cp "$image" "Zarnoque (USA).sfc"
game="Zarnoque - native"

if [ "$scenario" = nojoin ]; then
  connecting="$game - connecting"
  box="=Zarnoque - online play"
  # Nothing listens on this port in the test's own network namespace.
  start --join 127.0.0.1:47198
  "$xdrive" wait "$box" 60 || fail "no message box for the failed join"
  "$xdrive" gone "$connecting" 1 || fail "the title says connecting while the box says the join failed"
  "$xdrive" keys "$box" Return || fail "no keys"
  "$xdrive" gone "$box" 20 || fail "Return did not close the message box"
  sleep 3
  "$xdrive" wait "$game" 5 || fail "no game window after the failed join"
  "$xdrive" gone "$connecting" 1 || fail "the title says connecting in offline play"
  "$xdrive" keys "$game" Escape || fail "no keys"
  finished
  rc=$?
  [ "$rc" -eq 0 ] || fail "exit code $rc, wanted 0"
  grep -q "^online: Could not join the game at 127\.0\.0\.1:47198:" out.txt || fail "no line on the failed join"
  cat out.txt
  echo "failed join: the title no longer says connecting"
  exit 0
fi

start --loopback
"$xdrive" wait "$game" 60 || fail "no game window"
# Time for the first pictures, so that the screenshot shows the game behind the menu.
sleep 3
"$xdrive" keys "$game" alt+c Down Right || fail "no keys"
sleep 1
"$xdrive" shot "$game" "$shots/menus-controllers-$suffix.png" || fail "no screenshot of the menu"
# Picking an item closes the menu on every system.
"$xdrive" keys "$game" Down Return || fail "no keys"
sleep 0.5

"$xdrive" keys "$game" alt+m j || fail "no keys"
"$xdrive" wait "Multiplayer - Join a game" 20 || fail "no join dialog"
sleep 1
"$xdrive" shot "Multiplayer - Join a game" "$shots/menus-join-$suffix.png" || fail "no screenshot of the join dialog"
"$xdrive" keys "Multiplayer - Join a game" Escape || fail "no keys"
"$xdrive" gone "Multiplayer - Join a game" 20 || fail "Escape did not close the join dialog"
"$xdrive" wait "$game" 5 || fail "the game did not go on after the join dialog"

"$xdrive" keys "$game" alt+m h || fail "no keys"
"$xdrive" wait "Multiplayer - Host a game" 20 || fail "no host dialog"
sleep 0.5
"$xdrive" shot "Multiplayer - Host a game" "$shots/menus-host-$suffix.png" || fail "no screenshot of the host dialog"
restarted=1
"$xdrive" keys "Multiplayer - Host a game" Return || fail "no keys"
finished
rc=$?
[ "$rc" -eq 0 ] || fail "the first process ended with $rc"
grep -q "restarting with: --host 7845 --delay 3 --loopback" out.txt || fail "no restart into hosting on loopback"
grep -q "^player2 = keyboard " settings.ini || fail "Return did not pick Keyboard for player 2 (settings.ini: $(grep player2 settings.ini))"

# The second process: its own window, hosting on loopback, where a search hears it.
"$xdrive" wait "$game" 60 || fail "the program did not come back"
sleep 2
timeout 60 "${launcher[@]}" "./$name" --loopback --find-hosts 3 >found.txt 2>&1
cat found.txt
grep -q "^found: .* at 127\.0\.0\.1:7845, 1 of 2 players" found.txt || fail "the second process is not heard hosting"
"$xdrive" keys "$game" Escape || fail "no keys"
"$xdrive" gone "$game" 30 || fail "the second process did not end on Escape"
sleep 1
cat out.txt
[ -f zrq.log ] && cat zrq.log
echo "menus, dialogs and restart: OK"
