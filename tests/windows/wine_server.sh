#!/usr/bin/env bash
# Starts, for the Windows suites, a Wine server and Wine's services that stay up until `stop`, in
# a prefix of the build's own; and stops them. Started here with no output of ctest's, as a Wine
# server or service that a test's program starts stays behind it and holds its output pipe open:
# ctest then waits for the last Wine program of the whole run before it sees any suite end.
#   tests/windows/wine_server.sh start|stop PREFIX
set -euo pipefail
action=$1
prefix=$2
export WINEPREFIX=$prefix WINEDEBUG=-all WINEDLLOVERRIDES=mscoree,mshtml=
setarch=
if command -v setarch >/dev/null; then setarch="setarch -R"; fi

case $action in
  start)
    mkdir -p "$prefix"
    # A server that an interrupted run left behind would serve this run with its output.
    wineserver -k </dev/null >/dev/null 2>&1 || true
    wineserver -w </dev/null >/dev/null 2>&1 || true
    wineserver -p </dev/null >/dev/null 2>&1
    # Wine's services start here, with the address space laid out as the suites' programs have
    # it, without randomness (cmake/mingw-w64-x86_64.cmake says why).
    if ! $setarch wineboot -i </dev/null >"$prefix.log" 2>&1; then
      cat "$prefix.log"
      exit 1
    fi
    ;;
  stop)
    wineserver -k </dev/null >/dev/null 2>&1 || true
    wineserver -w </dev/null >/dev/null 2>&1 || true
    ;;
  *)
    echo "usage: $0 start|stop PREFIX" >&2
    exit 2
    ;;
esac
