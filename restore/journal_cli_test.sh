#!/bin/bash
# The journal of the modes a restore grants, as users sharing a machine meet
# it: one user plants a journal where another's is read, and a user whose
# state directory cannot be written still has every grant recorded. Runs the
# program as unprivileged users (65534 restores, 65533 plants).
# Usage: journal_cli_test.sh path/to/rnmap path/to/rnmap_killable
set -u
RNMAP=$(realpath "$1")
KILLABLE=$(realpath "$2")
[ "$(id -u)" = 0 ] || { echo "needs root to run as other users; skipped"; exit 0; }
WORK=$(mktemp -d)
chmod 755 "$WORK"
VARTMP=/var/tmp/rnmap-65534
trap 'chmod -R u+w "$WORK" 2>/dev/null; rm -rf "$WORK" "$VARTMP"' EXIT
rm -rf "$VARTMP"
FAILED=0
fail() {
  echo "FAIL: $*" >&2
  FAILED=1
}
expect_eq() {  # what, expected, actual
  [ "$2" == "$3" ] || fail "$1: expected [$2], got [$3]"
}
as_victim() { setpriv --reuid=65534 --regid=65534 --clear-groups "$@"; }
as_planter() { setpriv --reuid=65533 --regid=65533 --clear-groups "$@"; }
tree_of() { (cd "$1" && find . -printf '%p %m\n' | LC_ALL=C sort); }

# A replaced tree as a disc leaves it: nothing writable, owned by the victim.
make_disc() {
  local t=$1
  mkdir -p "$t/___00002"
  echo 1 >"$t/___00001.TXT"
  echo 3 >"$t/___00002/___00003.TXT"
  printf 'ONE.TXT\t___00001.TXT\r\nDIR\t___00002\r\n' >"$t/___RNMAP.INF"
  printf 'THREE.TXT\t___00003.TXT\r\n' >"$t/___00002/___RNMAP.INF"
  chmod 444 "$t/___00001.TXT" "$t/___00002/___00003.TXT" "$t/___RNMAP.INF" "$t/___00002/___RNMAP.INF"
  chmod 555 "$t/___00002" "$t"
  chown -R 65534:65534 "$t"
}
RESTORED=". 555
./DIR 555
./DIR/THREE.TXT 444
./DIR/___RNMAP.INF 444
./ONE.TXT 444
./___RNMAP.INF 444"
journal_key() { printf '%x-%x' $(stat -c '%d %i' "$1"); }
grant_line() {  # mode, path, path beneath the tree
  printf '%s %s %s\n%s\n' "$1" "$(stat -c '%d %i' "$2")" "${#3}" "$3"
}

# --- A journal planted in a shared state directory is not obeyed ------------
SHARED=$WORK/shared
mkdir -p "$SHARED" "$WORK/run"
chmod 1777 "$SHARED"
chown 65534:65534 "$WORK/run"
chmod 700 "$WORK/run"
T=$WORK/victim
make_disc "$T"
as_planter mkdir -p "$SHARED/rnmap/modes"
{ grant_line 4777 "$T/___00001.TXT" ___00001.TXT; grant_line 777 "$T" ""; } |
  as_planter tee "$SHARED/rnmap/modes/$(journal_key "$T")" >/dev/null
as_victim env XDG_STATE_HOME="$SHARED" XDG_RUNTIME_DIR="$WORK/run" \
  "$RNMAP" restore -r "$T" >/dev/null 2>"$WORK/err"
rc=$?
expect_eq "planted journal: status ($(cat "$WORK/err"))" 1 $rc
expect_eq "planted journal: names back, no mode it names" "$RESTORED" "$(tree_of "$T")"
grep -q "$SHARED/rnmap: not the user's own" "$WORK/err" ||
  fail "planted journal not said: $(cat "$WORK/err")"
expect_eq "the victim's grants went to the runtime directory, and are cleared" "" \
  "$(ls -A "$WORK/run/rnmap/modes")"

# --- A state directory that cannot be written ---------------------------------
# Grants go to a directory of the user's own in /var/tmp: a complete restore
# is a success, and a run killed between a grant and its take-back leaves
# what the next run needs.
T=$WORK/nostate
make_disc "$T"
as_victim env -u XDG_RUNTIME_DIR XDG_STATE_HOME=/proc/self \
  "$RNMAP" restore -r "$T" >/dev/null 2>"$WORK/err"
rc=$?
expect_eq "state not writable: status ($(cat "$WORK/err"))" 0 $rc
expect_eq "state not writable: restored" "$RESTORED" "$(tree_of "$T")"
expect_eq "state not writable: journal place" "700 65534" "$(stat -c '%a %u' "$VARTMP")"

T=$WORK/killed
make_disc "$T"
as_victim env -u XDG_RUNTIME_DIR XDG_STATE_HOME=/proc/self RNMAP_FAULT_KILL=chmod:2 \
  "$KILLABLE" restore -r "$T" >/dev/null 2>&1
expect_eq "killed before the take-back: the grant is recorded" "1" \
  "$(ls -A "$VARTMP/modes" | wc -l)"
as_victim env -u XDG_RUNTIME_DIR XDG_STATE_HOME=/proc/self \
  "$RNMAP" restore -r "$T" >/dev/null 2>"$WORK/err"
rc=$?
expect_eq "after the kill: status ($(cat "$WORK/err"))" 0 $rc
expect_eq "after the kill: every name and mode back" "$RESTORED" "$(tree_of "$T")"
expect_eq "after the kill: journal cleared" "" "$(ls -A "$VARTMP/modes")"

# --- The shipped program cannot be told to kill itself -------------------------
T=$WORK/shipped
make_disc "$T"
as_victim env XDG_RUNTIME_DIR="$WORK/run" RNMAP_FAULT_KILL=chmod:2 \
  "$RNMAP" restore -r "$T" >/dev/null 2>"$WORK/err"
rc=$?
expect_eq "shipped rnmap ignores RNMAP_FAULT_KILL ($(cat "$WORK/err"))" 0 $rc
expect_eq "shipped rnmap: restored" "$RESTORED" "$(tree_of "$T")"

exit $FAILED
