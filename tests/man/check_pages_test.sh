#!/usr/bin/env bash
# Shows that check_pages.sh rejects a page with a table wider than 80 columns (a warning of
# man's) and one with a preformatted line as wide (no warning, only the width), and passes a
# page that fits. Status 77 where man is not installed, as check_pages.sh skips there.
set -uo pipefail
check=$(dirname "$0")/check_pages.sh
command -v man >/dev/null || { echo "man is not installed"; exit 77; }
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
words=$(printf 'word %.0s' {1..20})
printf '%s\n' "'\\\" t" '.TH WIDE 1' '.SH NAME' '.TS' 'l l.' "1	$words" '.TE' >"$scratch/table.1"
printf '%s\n' '.TH WIDE 1' '.SH NAME' '.nf' "$words" '.fi' >"$scratch/example.1"
printf '%s\n' '.TH FITS 1' '.SH NAME' 'fits \- a page that fits' '.nf' 'short' '.fi' >"$scratch/fits.1"
status=0
expect() {  # expect NAME STATUS TEXT PAGE
  output=$("$check" "$4" 2>&1)
  got=$?
  if [[ $got != "$2" || $output != *"$3"* ]]; then
    echo "$1: status $got (expected $2), output: $output"
    status=1
  fi
}
expect "a table too wide" 1 "table wider than line width" "$scratch/table.1"
expect "an example too wide" 1 "columns at a width of 80" "$scratch/example.1"
expect "a page that fits" 0 "" "$scratch/fits.1"
exit $status
