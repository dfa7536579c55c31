# tarvex.exe under wine beside the Linux tarvex (bench/host/winhost_bench.cpp), in a wine
# prefix of its own. Needs the Windows build (./dev wintest, WIN_BUILD_DIR or build-win);
# without it says so and passes. Usage: bash bench/winhost.sh BUILD_DIR
set -euo pipefail
build=${1:-build}
cd "$(dirname "$0")/.."
win=${WIN_BUILD_DIR:-build-win}
if [ ! -f "$win/bin/tarvex.exe" ]; then
  echo "no Windows build in $win (./dev wintest makes it): skipped"
  exit 0
fi
bench=$(cd "$build" && pwd)/bench/helpers/winhost_bench
exe=$(cd "$win/bin" && pwd)/tarvex.exe
qt=$(sed -n 's/^WINDOWS_PREFIX_PATH:[A-Z]*=\([^;]*\);.*/\1/p' "$win/CMakeCache.txt")
source tools/wineprefix.sh
trap wine_down EXIT
wine_up
wine_dll_path "$qt"
"$bench" "$WINE" "$exe"
