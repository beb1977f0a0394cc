# Sourced by the scripts that run the Windows build under Wine (test-cross.sh,
# test-windows-zip.sh, tools/benchmarks/windows_speed.sh), from the project's
# root. Sets `wine` (MPPT_WINE, else Debian's 64-bit loader, which is off the
# PATH), `wine_env` (the prefix in the build tree, quiet, without offers to
# install Wine's optional .NET and HTML runtimes) and `wineserver`.
wine="${MPPT_WINE:-/usr/lib/wine/wine64}"
wine_env=(WINEPREFIX="$PWD/build/win64/wine-prefix" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=")
wineserver="${wine%/*}/wineserver"
wine_own_server=false

wine_session_failed() { echo "$(basename "$0"): $*" >&2; exit 1; }

# start_wine_session: makes the prefix on first use (several seconds; its
# notes about the missing 32-bit half of Wine go to a log), then starts one
# Wine server for every Windows program run until end_wine_session: without
# it each program whose server has gone starts one anew (seconds each).
# Wine's background services start with the first program and live as long
# as the server, so a first program whose output nobody reads starts them:
# they would otherwise hold a test's output pipe open. A server that runs
# already (a calling script's) is used and left to its owner.
start_wine_session() {
  if [[ ! -d build/win64/wine-prefix ]]; then
    echo "Creating the Wine prefix build/win64/wine-prefix"
    timeout 300 env "${wine_env[@]}" "$wine" wineboot --init >build/win64/wine-prefix.log 2>&1 ||
      wine_session_failed "Wine could not set up its prefix; see build/win64/wine-prefix.log"
  fi
  if env "${wine_env[@]}" "$wineserver" -p 2>/dev/null; then wine_own_server=true; fi
  timeout 300 env "${wine_env[@]}" "$wine" wineboot </dev/null >/dev/null 2>&1 ||
    wine_session_failed "Wine could not start its services in build/win64/wine-prefix"
}

# end_wine_session: ends the server if start_wine_session started it.
end_wine_session() {
  if $wine_own_server; then env "${wine_env[@]}" "$wineserver" -k 2>/dev/null || true; fi
}
