#!/usr/bin/env bash
# Installs the build into a scratch prefix and checks what lands there as a desktop would:
# the programs, the menu entry, the icons, the metainfo, the manual page, the help page and the
# viewer of Deep Zoom exports.
set -euo pipefail
build=$1
prefix=$(mktemp -d)
trap 'rm -rf "$prefix"' EXIT

cmake --install "$build" --prefix "$prefix" >/dev/null

fail() { echo "check_install: $*" >&2; exit 1; }
for f in bin/tesserine bin/tesserine-cli \
  share/applications/org.tesserine.Tesserine.desktop \
  share/metainfo/org.tesserine.Tesserine.metainfo.xml \
  share/man/man1/tesserine-cli.1 share/tesserine/help/index.html \
  share/tesserine/openseadragon/openseadragon.min.js \
  share/tesserine/openseadragon/images/zoomin_rest.png; do
  [ -s "$prefix/$f" ] || fail "$f is not installed"
done
for size in 16 32 48 64 128 256; do
  icon=$prefix/share/icons/hicolor/${size}x${size}/apps/tesserine.png
  [ -s "$icon" ] || fail "the ${size}x${size} icon is not installed"
  [ "$(identify -format '%wx%h' "$icon")" = "${size}x${size}" ] || fail "$icon is not ${size}x${size}"
done

desktop-file-validate "$prefix/share/applications/org.tesserine.Tesserine.desktop"
appstreamcli validate --no-net "$prefix/share/metainfo/org.tesserine.Tesserine.metainfo.xml"
# groff prints a warning for every mistake in the page.
warnings=$(groff -man -Tutf8 -ww -z "$prefix/share/man/man1/tesserine-cli.1" 2>&1)
[ -z "$warnings" ] || fail "the manual page has mistakes: $warnings"

# The modules of the heavy libraries, where the installed programs look for them.
modules=$(find "$prefix" -path '*/tesserine/*.so' | sort)
for module in magick heif jxl raw curl; do
  echo "$modules" | grep -q "/$module.so$" || fail "the $module module is not installed"
done
"$prefix/bin/tesserine-cli" filter gamma "$(dirname "$0")/../data/alpha.gif" "$prefix/alpha.png" \
  --quiet || fail "the installed tesserine-cli does not find its modules"

version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/CMakeCache.txt")
"$prefix/bin/tesserine-cli" --version | grep -qx "tesserine-cli $version" ||
  fail "the installed tesserine-cli does not run or does not say version $version"
grep -q "release version=\"$version\"" "$prefix/share/metainfo/org.tesserine.Tesserine.metainfo.xml" ||
  fail "the metainfo does not give version $version"
# No path of the build machine in what is shipped.
source=$(cd "$(dirname "$0")/../.." && pwd)
for program in bin/tesserine bin/tesserine-cli $modules; do
  program=${program#"$prefix/"}
  if grep -qaF -e "$source" -e "$(cd "$build" && pwd)" "$prefix/$program"; then
    fail "$program holds a path of the build machine"
  fi
done
echo "check_install: all installed and valid"
