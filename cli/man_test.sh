#!/bin/bash
# The manual page and --help name the same options: every option that
# `rnmap --help`, `rnmap replace --help` or `rnmap restore --help` lists is in
# rnmap(1), and every option rnmap(1) names is in one of them.
# Usage: man_test.sh path/to/rnmap path/to/rnmap.1
set -u
RNMAP=$1
PAGE=$2
FAILED=0
help=$("$RNMAP" --help; "$RNMAP" replace --help; "$RNMAP" restore --help; "$RNMAP" status --help)
# The page's text without roff escapes for the minus sign.
page=$(sed -e 's/\\-/-/g' "$PAGE")
options_of() { grep -oE -- '(^|[^a-z-])--?[a-z][a-z-]*' | grep -oE -- '--?[a-z][a-z-]*' | sort -u; }

for o in $(echo "$help" | options_of); do
  echo "$page" | grep -qE -- "(^|[^a-z-])$o([^a-z-]|$)" || { echo "FAIL: $o is in --help, not in the manual page"; FAILED=1; }
done
for o in $(echo "$page" | grep -E '^\.(TP|B|BR|BI)|^\[|\\fB' | options_of); do
  echo "$help" | grep -qE -- "(^|[^a-z-])$o([^a-z-]|$)" || { echo "FAIL: $o is in the manual page, not in --help"; FAILED=1; }
done
# The exit statuses --help gives are the page's.
for s in 0 1 2; do
  echo "$help" | tr '\n' ' ' | grep -q "Exit status:.* $s " || { echo "FAIL: exit status $s not in --help"; FAILED=1; }
  grep -qx ".B $s" "$PAGE" || { echo "FAIL: exit status $s not in the manual page"; FAILED=1; }
done
[ $FAILED = 0 ] && echo "manual page and --help agree"
exit $FAILED
