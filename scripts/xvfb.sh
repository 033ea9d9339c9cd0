# Sourced by scripts/test and scripts/bench: when DISPLAY is unset and Xvfb is installed, starts
# one on the first free display from :90 and exports DISPLAY; the caller's EXIT trap stops it
# (kill "$xvfb_pid"). Fails when Xvfb does not come up.
xvfb_pid=""
start_xvfb() {
  [ -z "${DISPLAY:-}" ] && command -v Xvfb >/dev/null || return 0
  # -displayfd: Xvfb writes the display number once it accepts connections (its socket alone
  # does not say so). -noreset: without it the server resets whenever its last client leaves,
  # and a window test connecting at that moment fails with "x11 not available".
  local ready n
  ready=$(mktemp)
  for n in $(seq 90 599); do
    [ -e "/tmp/.X11-unix/X$n" ] || [ -e "/tmp/.X$n-lock" ] && continue
    Xvfb ":$n" -displayfd 3 -noreset -screen 0 1280x1024x24 -nolisten tcp 3>"$ready" >/dev/null 2>&1 &
    xvfb_pid=$!
    for _ in $(seq 200); do
      grep -q "^$n\$" "$ready" 2>/dev/null && break
      kill -0 "$xvfb_pid" 2>/dev/null || break
      sleep 0.05
    done
    if grep -q "^$n\$" "$ready" 2>/dev/null; then
      export DISPLAY=":$n"
      break
    fi
    kill "$xvfb_pid" 2>/dev/null || true   # the display was taken meanwhile: the next one
    xvfb_pid=""
  done
  rm -f "$ready"
  [ -n "${DISPLAY:-}" ] || { echo "Xvfb did not start" >&2; return 1; }
}
