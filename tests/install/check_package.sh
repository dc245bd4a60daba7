#!/usr/bin/env bash
# check_package.sh BUILD_DIR WORK_DIR
#
# Builds the Debian package of BUILD_DIR's installation once (cpack -G DEB)
# and checks it with the Debian tools: the layout (dpkg-deb -c), run-time
# dependencies that are library packages and resolve (apt-get --simulate),
# lintian without errors, the desktop entry (desktop-file-validate) and the
# AppStream file (appstreamcli validate --no-net). Exit 77 (skipped) when a
# tool is missing, unless CI=true or ZONDA_REQUIRE_ALL=1, where that fails.
set -uo pipefail
bin=$1 work=$2

ci=${CI:-}
missing=()
for tool in cpack dpkg-deb dpkg-shlibdeps lintian desktop-file-validate appstreamcli apt-get; do
  command -v "$tool" >/dev/null 2>&1 || missing+=("$tool")
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "missing: ${missing[*]} (./build.sh deps installs them)" >&2
  if [ "${ci,,}" = true ] || [ "$ci" = 1 ] || [ "${ZONDA_REQUIRE_ALL:-}" = 1 ]; then exit 1; fi
  exit 77
fi

rm -rf "$work"
mkdir -p "$work"
cd "$work" || exit 1
if ! cpack -G DEB --config "$bin/CPackConfig.cmake" -B "$work" >cpack.log 2>&1; then
  cat cpack.log >&2
  echo "FAIL: cpack could not build the package" >&2
  exit 1
fi
deb=$(ls "$work"/zonda_*.deb 2>/dev/null | head -1)
[ -n "$deb" ] || { echo "FAIL: no zonda_*.deb in $work" >&2; exit 1; }
echo "package: $deb"

failed=0
fail() { echo "FAIL: $*" >&2; failed=1; }

dpkg-deb -c "$deb" >contents.txt || fail "dpkg-deb -c"
for f in ./usr/bin/zonda ./usr/bin/zonda-engine ./usr/bin/zonda-analyse ./usr/bin/zonda-decode \
         ./usr/bin/zonda-tags ./usr/bin/zonda-skinview \
         ./usr/lib/zonda/libilvex.so ./usr/lib/zonda/libombrel.so ./usr/lib/zonda/libquelmo.so \
         ./usr/lib/zonda/libtorvane.so ./usr/lib/zonda/effects/ \
         ./usr/share/zonda/skins/zc2000_blue.xml ./usr/share/zonda/languages/english.xml \
         ./usr/share/zonda/lists/lists.ssa ./usr/share/zonda/lists/default.lst ./usr/share/zonda/shortcuts/ \
         ./usr/share/zonda/exclude_plugins.txt ./usr/share/applications/zonda.desktop \
         ./usr/share/icons/hicolor/scalable/apps/zonda.svg ./usr/share/icons/hicolor/256x256/apps/zonda.png \
         ./usr/share/metainfo/io.github.quarnet.Zonda.metainfo.xml ./usr/share/man/man1/zonda.1.gz \
         ./usr/share/doc/zonda/copyright; do
  grep -q " $f\$" contents.txt || fail "the package lacks $f"
done
if grep -vq ' \./usr/' <(grep -v ' \./$' contents.txt); then
  fail "files outside /usr:"; grep -v ' \./usr/' contents.txt | grep -v ' \./$' >&2
fi

depends=$(dpkg-deb -f "$deb" Depends)
echo "Depends: $depends"
[ -n "$depends" ] || fail "no run-time dependencies declared"
case "$depends" in *-dev*) fail "a -dev package among the dependencies" ;; esac
for lib in libqt6widgets6 libc6; do
  case "$depends" in *"$lib"*) ;; *) fail "$lib missing from Depends" ;; esac
done

if ! apt-get install --simulate "$deb" >apt.log 2>&1; then
  cat apt.log >&2
  fail "the dependencies do not resolve (apt-get install --simulate)"
fi

lintian --allow-root --fail-on error --tag-display-limit 0 "$deb" >lintian.log 2>&1
lintian_status=$?
cat lintian.log
if [ $lintian_status -ne 0 ] || grep -q '^E: ' lintian.log; then fail "lintian reports errors"; fi

dpkg-deb -x "$deb" root || fail "dpkg-deb -x"
desktop-file-validate root/usr/share/applications/zonda.desktop || fail "desktop-file-validate"
appstreamcli validate --no-net root/usr/share/metainfo/io.github.quarnet.Zonda.metainfo.xml || fail "appstreamcli validate"

[ $failed -eq 0 ] && echo "The package passed."
exit $failed
