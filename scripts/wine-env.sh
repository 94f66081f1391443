# Sourced by the Windows scripts: a private Wine prefix under the Windows tree, booted once
# per run, with one Wine server kept up for the whole run so that each test program starts
# quickly. Stops the calling script with a one-line reason when Wine does not start.
#   wine_start BUILD_DIR   sets WINEPREFIX and WINEDEBUG, boots the prefix, checks a start
#   wine_stop              ends the run's Wine server

wine_start() {
  local build_dir="$1"
  command -v wine >/dev/null || { echo "wine: Wine is not installed (scripts/install-deps.sh --windows installs it)" >&2; return 1; }
  export WINEPREFIX="$PWD/$build_dir/wine-prefix"
  export WINEDEBUG=-all
  # No Mono or Gecko installers: nothing here needs .NET or a browser engine.
  export WINEDLLOVERRIDES="mscoree=;mshtml="
  mkdir -p "$WINEPREFIX"
  wineserver -p 2>/dev/null || true
  if ! wineboot --init > "$build_dir/wineboot.log" 2>&1; then
    echo "wine: the Wine prefix $WINEPREFIX could not be booted (see $build_dir/wineboot.log)" >&2
    return 1
  fi
  if [ "$(wine cmd /c echo started 2>/dev/null | tr -d '\r')" != "started" ]; then
    echo "wine: Wine does not start programs in $WINEPREFIX" >&2
    return 1
  fi
}

wine_stop() {
  [ -n "${WINEPREFIX:-}" ] && wineserver -k 2>/dev/null || true
}
