#!/bin/bash
# `rnmap restore` as a user runs it: output, exit statuses, and trees without
# write permission. Root is never refused, so the permission cases run the
# program as an unprivileged user (65534) on a tree it owns, or does not own.
# Usage: restore_cli_test.sh path/to/rnmap
set -u
RNMAP=$(realpath "$1")
WORK=$(mktemp -d)
chmod 755 "$WORK"
trap 'chmod -R u+w "$WORK" 2>/dev/null; rm -rf "$WORK"' EXIT
FAILED=0

fail() {
  echo "FAIL: $*" >&2
  FAILED=1
}
expect_eq() {  # what, expected, actual
  [ "$2" == "$3" ] || fail "$1: expected [$2], got [$3]"
}

# The worked example after a replacement with one info file per directory.
make_example() {
  local t=$1
  mkdir -p "$t/___00002"
  echo 1 >"$t/___00001.TXT"
  echo 3 >"$t/___00002/___00003.TXT"
  echo 4 >"$t/___00004.TXT"
  printf 'LONGNAME1.TXT\t___00001.TXT\r\nLONGDIRNAME\t___00002\r\nLONGNAME2.TXT\t___00004.TXT\r\n' \
    >"$t/___RNMAP.INF"
  printf 'LONGNAME3.TXT\t___00003.TXT\r\n' >"$t/___00002/___RNMAP.INF"
}
tree_of() { (cd "$1" && find . -mindepth 1 -printf '%p %m\n' | LC_ALL=C sort); }
as_nobody() { setpriv --reuid=65534 --regid=65534 --clear-groups "$@"; }

# --- A dry run first, then the run -------------------------------------------
T=$WORK/example
make_example "$T"
before=$(tree_of "$T")
out=$("$RNMAP" restore -n -r "$T" 2>"$WORK/err")
expect_eq "dry run status" 0 $?
expect_eq "dry run changes nothing" "$before" "$(tree_of "$T")"
expect_eq "dry run lines" "$(printf '%-20s -> %s\n' \
  "$T/___00001.TXT" "$T/LONGNAME1.TXT" "$T/___00002" "$T/LONGDIRNAME" \
  "$T/___00004.TXT" "$T/LONGNAME2.TXT" "$T/___00002/___00003.TXT" "$T/LONGDIRNAME/LONGNAME3.TXT")" \
  "$out"
grep -q "dry run" "$WORK/err" || fail "dry run summary: $(cat "$WORK/err")"

out=$("$RNMAP" restore --subdirs --delete-info "$T" 2>"$WORK/err")
expect_eq "run status" 0 $?
expect_eq "run lines" 4 "$(echo "$out" | wc -l)"
expect_eq "restored tree" "./LONGDIRNAME 755
./LONGDIRNAME/LONGNAME3.TXT 644
./LONGNAME1.TXT 644
./LONGNAME2.TXT 644" "$(tree_of "$T")"
grep -q "4 restored, 0 already restored, 0 failed, 0 warnings; 2 info files read, 2 deleted" \
  "$WORK/err" || fail "summary: $(cat "$WORK/err")"

# A second run has nothing to do (the records are gone with --delete-info;
# keep them this time).
make_example "$WORK/again"
"$RNMAP" restore -r "$WORK/again" >/dev/null 2>&1
out=$("$RNMAP" restore -r "$WORK/again" 2>"$WORK/err")
expect_eq "second run status" 0 $?
expect_eq "second run prints nothing" "" "$out"
grep -q "0 restored, 4 already restored" "$WORK/err" || fail "second run: $(cat "$WORK/err")"

# --- Lines that cannot be written are a failure --------------------------------
T=$WORK/full
make_example "$T"
"$RNMAP" restore -r "$T" >/dev/full 2>"$WORK/err"
expect_eq "status when stdout is full" 1 $?
grep -q "rnmap: standard output: " "$WORK/err" || fail "a full stdout is not said: $(cat "$WORK/err")"

# --- A tree as copied from a disc: no write permission anywhere --------------
# (needs root to hand the tree to another user; CI runs as root)
if [ "$(id -u)" = 0 ]; then
# The journal of the modes granted lives in the user's state directory.
mkdir -p "$WORK/state"
chown 65534:65534 "$WORK/state"
export XDG_STATE_HOME=$WORK/state
T=$WORK/disc
make_example "$T"
chmod 444 "$T/___00001.TXT" "$T/___00002/___00003.TXT" "$T/___RNMAP.INF"
chmod 555 "$T/___00002" "$T"
chown -R 65534:65534 "$T"
before=$(tree_of "$T" | sed -e 's/___00001.TXT/LONGNAME1.TXT/; s/___00004.TXT/LONGNAME2.TXT/' \
  -e 's/___00002/LONGDIRNAME/; s/___00003.TXT/LONGNAME3.TXT/' | LC_ALL=C sort)
out=$(as_nobody "$RNMAP" restore -r "$T" 2>"$WORK/err")
expect_eq "read-only tree status ($(cat "$WORK/err"))" 0 $?
expect_eq "read-only tree restored, every mode as it was" "$before" "$(tree_of "$T")"
expect_eq "modes journal cleared" "" "$(ls -A "$WORK/state/rnmap/modes")"

# The same with --delete-info: the records go, the modes stay.
T=$WORK/disc2
make_example "$T"
chmod 444 "$T/___RNMAP.INF" "$T/___00002/___RNMAP.INF"
chmod 555 "$T/___00002" "$T"
chown -R 65534:65534 "$T"
as_nobody "$RNMAP" restore -r --delete-info "$T" >/dev/null 2>"$WORK/err"
expect_eq "read-only delete status ($(cat "$WORK/err"))" 0 $?
expect_eq "read-only records deleted" "./LONGDIRNAME 555
./LONGDIRNAME/LONGNAME3.TXT 644
./LONGNAME1.TXT 644
./LONGNAME2.TXT 644" "$(tree_of "$T")"
expect_eq "target mode kept" 555 "$(stat -c %a "$T")"

# Not the owner: refused, reported, nothing changed, the record kept.
T=$WORK/foreign
make_example "$T"
chmod 555 "$T/___00002" "$T"
before=$(tree_of "$T")
as_nobody "$RNMAP" restore -r --delete-info "$T" >/dev/null 2>"$WORK/err"
expect_eq "not owner status" 1 $?
expect_eq "not owner: nothing changed" "$before" "$(tree_of "$T")"
expect_eq "not owner: one failure per entry" 4 "$(grep -c 'failed:.*write permission' "$WORK/err")"
else
  echo "not root: the permission cases are skipped" >&2
fi

# --- Failures and usage -------------------------------------------------------
T=$WORK/taken
mkdir -p "$T"
echo new >"$T/___00001"
echo other >"$T/OLD"
printf 'OLD\t___00001\r\n' >"$T/___RNMAP.INF"
"$RNMAP" restore "$T" >/dev/null 2>"$WORK/err"
expect_eq "taken old name status" 1 $?
grep -q "failed: $T/___00001 -> $T/OLD: the old name is taken" "$WORK/err" ||
  fail "taken: $(cat "$WORK/err")"
expect_eq "taken: other file untouched" other "$(cat "$T/OLD")"

# The code page may follow the subcommand; Shift-JIS 0x95 0x5C is one
# character, its trail byte no separator. Names are shown decoded when asked
# (--names shown, the default on a terminal).
T=$WORK/sjis
mkdir -p "$T/$(printf '\x95\x5c')"
echo s >"$T/$(printf '\x95\x5c')/___00001"
printf '\x95\x5c\\long\t\x95\x5c\\___00001\r\n' >"$T/___RNMAP.INF"
"$RNMAP" restore --codepage 932 --names shown "$T" >"$WORK/out" 2>"$WORK/err"
expect_eq "code page after the subcommand ($(cat "$WORK/err"))" 0 $?
[ -f "$T/$(printf '\x95\x5c')/long" ] || fail "Shift-JIS directory record not restored"
grep -q "表/long" "$WORK/out" || fail "line not shown in the code page: $(cat "$WORK/out")"

# Without --codepage the same record is found to be Shift-JIS, which is not
# the locale's page: the names come back as they were, and the run says
# once how to have them readable.
T=$WORK/sjis-hint
mkdir -p "$T/$(printf '\x95\x5c')"
echo s >"$T/$(printf '\x95\x5c')/___00001"
printf '\x95\x5c\\long\t\x95\x5c\\___00001\r\n' >"$T/___RNMAP.INF"
LC_ALL=C "$RNMAP" restore "$T" >/dev/null 2>"$WORK/err"
expect_eq "other page in place ($(cat "$WORK/err"))" 0 $?
[ -f "$T/$(printf '\x95\x5c')/long" ] || fail "Shift-JIS record not restored in place"
expect_eq "readable names advised once" 1 \
  "$(grep -c "in code page 932, not the locale's utf-8; --recode utf-8 writes them in utf-8" "$WORK/err")"

# Into a copy the names are written in the locale's encoding unless
# --recode none keeps their bytes.
S=$WORK/sjis-disc
mkdir -p "$S"
echo j >"$S/___00001.TXT"
printf '\x93\xfa\x96\x7b.txt\t___00001.TXT\r\n' >"$S/___RNMAP.INF"
LC_ALL=C "$RNMAP" restore --to "$WORK/copy-utf8" "$S" >/dev/null 2>"$WORK/err"
expect_eq "copy status ($(cat "$WORK/err"))" 0 $?
expect_eq "copy in the locale's encoding" "日本.txt" "$(ls "$WORK/copy-utf8")"
grep -q "names written in utf-8, the locale's encoding; --recode none keeps" "$WORK/err" ||
  fail "default conversion not said: $(cat "$WORK/err")"
LC_ALL=C "$RNMAP" restore --to "$WORK/copy-raw" --recode none "$S" >/dev/null 2>"$WORK/err"
expect_eq "copy --recode none status ($(cat "$WORK/err"))" 0 $?
expect_eq "copy --recode none keeps the bytes" "$(printf '\x93\xfa\x96\x7b.txt')" \
  "$(ls "$WORK/copy-raw")"

# Each report is worded in English, names escaped on stderr (the ESC byte
# would command the terminal).
T=$WORK/worded
mkdir -p "$T"
printf 'x\x1bname\t___00009\r\nno tab here\r\n' >"$T/___RNMAP.INF"
"$RNMAP" restore "$T" >/dev/null 2>"$WORK/err"
expect_eq "worded reports status" 1 $?
grep -qxF "rnmap: warning: $T/___RNMAP.INF: line 2 has no TAB; passed over" "$WORK/err" ||
  fail "no-TAB warning: $(cat "$WORK/err")"
grep -qxF "rnmap: failed: $T/___00009: not there, and neither is the old name 'x\\x1Bname'; entry not restored" \
  "$WORK/err" || fail "neither-name failure: $(cat "$WORK/err")"

# Nothing to restore is said and is no success; records that lie below a
# target given without -r are counted and the option named.
T=$WORK/norecord
mkdir -p "$T/a/b" "$T/c"
"$RNMAP" restore "$T" >/dev/null 2>"$WORK/err"
expect_eq "no record status" 1 $?
grep -qxF "rnmap: failed: no ___RNMAP.INF in $T" "$WORK/err" || fail "no record: $(cat "$WORK/err")"
printf 'A\t___00001\r\n' >"$T/a/___RNMAP.INF"
printf 'B\t___00002\r\n' >"$T/a/b/___RNMAP.INF"
touch "$T/a/___00001" "$T/a/b/___00002"
"$RNMAP" restore "$T" >/dev/null 2>"$WORK/err"
expect_eq "records below status" 1 $?
grep -qxF "rnmap: failed: no ___RNMAP.INF in $T; 2 records below; use -r" "$WORK/err" ||
  fail "records below: $(cat "$WORK/err")"
"$RNMAP" restore -r "$T" >/dev/null 2>"$WORK/err"
expect_eq "records below with -r status ($(cat "$WORK/err"))" 0 $?
[ -e "$T/a/A" ] && [ -e "$T/a/b/B" ] || fail "records below not restored with -r"

# The target's record restored without -r: the records below are said, and
# the run is a success all the same.
T=$WORK/below
make_example "$T"
"$RNMAP" restore "$T" >/dev/null 2>"$WORK/err"
expect_eq "records below after the top's status ($(cat "$WORK/err"))" 0 $?
grep -qxF "rnmap: 1 info file below not processed; use -r" "$WORK/err" ||
  fail "records below after the top's: $(cat "$WORK/err")"

# --- After a restore that converted the names --------------------------------
# Its record is kept; the replacement it is in the way of names a command
# that clears it, and that command works.
T=$WORK/recoded
mkdir -p "$T"
printf x >"$T/$(printf '\x93\xfa\x96\x7b long name.txt')"
"$RNMAP" replace --codepage 932 "$T" >/dev/null 2>&1 || fail "replace of a Shift-JIS name"
"$RNMAP" restore --recode utf-8 "$T" >/dev/null 2>"$WORK/err" || fail "recode: $(cat "$WORK/err")"
[ -e "$T/日本 long name.txt" ] || fail "recoded name: $(ls "$T")"
"$RNMAP" replace "$T" >/dev/null 2>"$WORK/err"
expect_eq "replace beside a kept record" 2 $?
advice=$(sed -n 's/^rnmap: to clear it, run: //p' "$WORK/err" | head -1)
[ -n "$advice" ] || fail "no advice: $(cat "$WORK/err")"
# As printed, quoted for the shell: read back by the shell.
eval "set -- ${advice#rnmap }"
"$RNMAP" "$@" >/dev/null 2>"$WORK/err"
expect_eq "the advised '$advice' ($(cat "$WORK/err"))" 0 $?
[ -e "$T/___RNMAP.INF" ] && fail "the advised command left the record"
"$RNMAP" replace "$T" >/dev/null 2>"$WORK/err"
expect_eq "replace after the advice ($(cat "$WORK/err"))" 0 $?

for args in "restore $WORK/missing" "restore $WORK/taken/OLD" "restore" \
  "--codepage klingon restore $WORK/taken" "restore --frobnicate $WORK/taken"; do
  # shellcheck disable=SC2086
  "$RNMAP" $args >/dev/null 2>&1
  expect_eq "status of 'rnmap $args'" 2 $?
done

exit $FAILED
