# Sourced by the Windows scripts: a private wine prefix under a fresh folder, with wine's
# server directory (made under TMPDIR) and home (where it would put menu entries) beside
# it, so that nothing reaches the user's ~/.wine or home and nothing stays. No Mono, Gecko
# or menu builder. wine_up makes it and starts one wine server for the whole run;
# wine_down (run it on EXIT) ends the server and removes the folder.
WINE=/usr/lib/wine/wine64
WINESERVER=/usr/lib/wine/wineserver64
[ -x "$WINE" ] || WINE=$(command -v wine64) || { echo "no wine64 (./dev wintest installs it)" >&2; exit 1; }
[ -x "$WINESERVER" ] || WINESERVER=$(command -v wineserver) || { echo "no wineserver" >&2; exit 1; }

wine_up() {
  WINE_WORK=$(mktemp -d "${TMPDIR:-/tmp}/wine.XXXXXX")
  mkdir "$WINE_WORK/prefix" "$WINE_WORK/tmp" "$WINE_WORK/home"
  export WINEPREFIX=$WINE_WORK/prefix TMPDIR=$WINE_WORK/tmp HOME=$WINE_WORK/home WINESERVER
  export WINEDEBUG=-all WINEARCH=win64 WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d"
  "$WINESERVER" -p
  "$WINE" wineboot -i >/dev/null 2>&1
}

wine_down() {
  [ -n "${WINE_WORK:-}" ] || return 0
  "$WINESERVER" -k 2>/dev/null || true
  "$WINESERVER" -w 2>/dev/null || true
  rm -rf "$WINE_WORK"
}

# Lets the programs of a build find Qt's DLLs (in QT_PREFIX/bin) and the compiler's
# runtime DLLs; the package carries them beside the programs instead.
wine_dll_path() {  # QT_PREFIX
  WINEPATH="Z:$1/bin"
  local dll
  for dll in libstdc++-6.dll libwinpthread-1.dll; do
    WINEPATH+=";Z:$(dirname "$(x86_64-w64-mingw32-g++-posix -print-file-name=$dll)")"
  done
  export WINEPATH
}
