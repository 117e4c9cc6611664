#!/usr/bin/env bash
# Makes the Debian package of a build directory with cpack, into a scratch directory, and checks
# what it holds: every file and directory by name, the control fields, and that the programs and
# the manual pages in it are the ones built.
#   tests/package/check_deb.sh BUILD_DIR VERSION
set -euo pipefail
build=$1
version=$2
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

"${CPACK:-cpack}" -G DEB --config "$build/CPackConfig.cmake" -B "$scratch" >"$scratch/cpack.log" 2>&1 || {
  cat "$scratch/cpack.log"
  exit 1
}
deb=("$scratch"/rankwell_"$version"_*.deb)
[[ -f ${deb[0]} ]] || { echo "no rankwell_${version}_*.deb made:"; ls "$scratch"; exit 1; }

expected='./usr/
./usr/bin/
./usr/bin/rankwell
./usr/bin/rankwell-view
./usr/share/
./usr/share/doc/
./usr/share/doc/rankwell/
./usr/share/doc/rankwell/README.md
./usr/share/doc/rankwell/changelog.gz
./usr/share/doc/rankwell/copyright
./usr/share/doc/rankwell/docs/
./usr/share/doc/rankwell/docs/developers.md
./usr/share/doc/rankwell/docs/operators.md
./usr/share/doc/rankwell/docs/performance.md
./usr/share/doc/rankwell/docs/reliability.md
./usr/share/doc/rankwell/docs/weekly-page.png
./usr/share/doc/rankwell/docs/windows.md
./usr/share/doc/rankwell/examples/
./usr/share/doc/rankwell/examples/rankwell.cron
./usr/share/doc/rankwell/examples/rankwell.service
./usr/share/doc/rankwell/examples/rankwell.timer
./usr/share/man/
./usr/share/man/man1/
./usr/share/man/man1/rankwell-view.1.gz
./usr/share/man/man1/rankwell.1.gz'
actual=$(dpkg-deb -c "${deb[0]}" | awk '{print $6}' | sort)
if [[ $actual != "$(sort <<<"$expected")" ]]; then
  echo "the package's files differ from the expected ones (< expected, > in the package):"
  diff <(sort <<<"$expected") <(echo "$actual") || true
  exit 1
fi

status=0
field() { dpkg-deb -f "${deb[0]}" "$1"; }
expect() {
  if [[ $2 != "$3" ]]; then
    echo "$1: '$2', expected '$3'"
    status=1
  fi
}
expect Package "$(field Package)" rankwell
expect Version "$(field Version)" "$version"
expect Architecture "$(field Architecture)" "$(dpkg --print-architecture)"
[[ $(field Depends) == *libc6* ]] || { echo "Depends names no C library: '$(field Depends)'"; status=1; }

# Owned by root and readable by all, as installed files must be.
while read -r mode owner _ _ _ path _; do
  expect "owner of $path" "$owner" root/root
  case $path in
    */) expect "mode of $path" "$mode" drwxr-xr-x ;;
    ./usr/bin/*) expect "mode of $path" "$mode" -rwxr-xr-x ;;
    *) expect "mode of $path" "$mode" -rw-r--r-- ;;
  esac
done < <(dpkg-deb -c "${deb[0]}")

dpkg-deb -x "${deb[0]}" "$scratch/root"
expect "rankwell --version" "$("$scratch/root/usr/bin/rankwell" --version)" "rankwell $version"
for page in rankwell rankwell-view; do
  head=$(gzip -dc "$scratch/root/usr/share/man/man1/$page.1.gz" | grep '^\.TH')
  [[ $head == *"\"rankwell $version\""* ]] || { echo "$page.1 names another version: $head"; status=1; }
done
# The changelog's latest entry is this version's, as Debian reads it.
latest=$(gzip -dc "$scratch/root/usr/share/doc/rankwell/changelog.gz" | head -1)
expect "the changelog's latest entry" "$latest" "rankwell ($version) unstable; urgency=medium"
grep -q '^Files: \*$' "$scratch/root/usr/share/doc/rankwell/copyright" ||
  { echo "the copyright file covers no files"; status=1; }
cmp -s "$scratch/root/usr/share/doc/rankwell/README.md" "$(dirname "$0")/../../README.md" ||
  { echo "the packaged README is not the source's"; status=1; }
# The pages the README links to are installed beside it, so that its links hold there too (a
# link's #section aside).
doc="$scratch/root/usr/share/doc/rankwell"
while read -r target; do
  [[ -f $doc/$target ]] || { echo "the README links to $target, which the package lacks"; status=1; }
done < <(grep -o '](docs/[^)]*)' "$doc/README.md" | sed 's/^](//; s/)$//; s/#.*//')
exit $status
