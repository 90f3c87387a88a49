#!/bin/sh
# Installs the build into a temporary prefix and checks what a desktop needs of it: the program,
# a desktop entry and an AppStream file that pass their validators, and the icon in 32, 128 and
# 256 px. Usage: check_install.sh BUILD_DIR
set -eu
build=$1
prefix=$(mktemp -d "${TMPDIR:-/tmp}/quenbar-install.XXXXXX")
trap 'rm -rf "$prefix"' EXIT

cmake --install "$build" --prefix "$prefix" >/dev/null

test -x "$prefix/bin/quenbar-download" || { echo "program not installed" >&2; exit 1; }
desktop-file-validate "$prefix/share/applications/app.quenbar.client.desktop"
appstreamcli validate --no-net --pedantic "$prefix/share/metainfo/app.quenbar.client.metainfo.xml"
for size in 32 128 256; do
  icon="$prefix/share/icons/hicolor/${size}x${size}/apps/app.quenbar.client.png"
  geometry=$(identify -format '%wx%h %[channels]' "$icon")
  case "$geometry" in
    "${size}x${size} srgba"*) ;;
    *) echo "icon $icon is $geometry, expected ${size}x${size} with alpha" >&2; exit 1 ;;
  esac
done
echo "install ok"
