#!/usr/bin/env bash
# Checks that each manual page renders without a warning of man's and fits 80 columns, as man
# renders it when its output is no terminal. A table too wide is one of man's warnings; a
# preformatted example too wide is none, so the rendered width is measured as well.
# Status 77 (a skip to ctest) where man is not installed.
#   tests/man/check_pages.sh PAGE...
set -uo pipefail
command -v man >/dev/null || { echo "man is not installed (apt-get install man-db groff-base)"; exit 77; }
status=0
for page in "$@"; do
  warnings=$(man --warnings -l "$page" 2>&1 >/dev/null)
  if [[ -n $warnings ]]; then
    printf '%s: %s\n' "$page" "$warnings"
    status=1
  fi
  width=$(LC_ALL=C MANWIDTH=80 man -l "$page" 2>/dev/null | wc -L)
  if ((width > 80)); then
    echo "$page: a line of $width columns at a width of 80"
    status=1
  fi
done
exit $status
