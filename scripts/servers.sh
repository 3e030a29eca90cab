#!/usr/bin/env bash
# Starts what the tests talk to, when it is not already there: a PulseAudio
# server whose default sink is a null sink (so ALSA's "default" device plays
# into something a test can record), and an X server (Xvfb).
# Usage: source scripts/servers.sh; varn_start_servers; ...; varn_stop_servers
# Only servers started here are stopped, by their process id.

varn_server_dir=""
varn_pulse_pid=""
varn_xvfb_pid=""

varn_start_servers() {
  varn_server_dir=$(mktemp -d /tmp/varn-servers.XXXXXX)
  if ! pactl info >/dev/null 2>&1; then
    export XDG_RUNTIME_DIR="$varn_server_dir/run"
    mkdir -p "$XDG_RUNTIME_DIR"; chmod 700 "$XDG_RUNTIME_DIR"
    cat > "$varn_server_dir/default.pa" <<'PA'
load-module module-null-sink sink_name=varn_null rate=48000 channels=2
set-default-sink varn_null
load-module module-native-protocol-unix
PA
    # No shared memory: with a recorder and a player connected, the server can
    # abort on its memfd pool.
    pulseaudio -n -F "$varn_server_dir/default.pa" --exit-idle-time=-1 --daemonize=no --disable-shm=yes \
      --disallow-exit --log-target=file:"$varn_server_dir/pulse.log" &
    varn_pulse_pid=$!
    for _ in $(seq 50); do pactl info >/dev/null 2>&1 && break; sleep 0.1; done
    pactl info >/dev/null 2>&1 || { echo "PulseAudio did not start" >&2; return 1; }
  fi
  export VARN_PULSE_PID="${varn_pulse_pid:-$(pgrep -o -x pulseaudio || true)}"
  if [ -z "${DISPLAY:-}" ] || ! xdpyinfo >/dev/null 2>&1; then
    local n=97
    while [ -e "/tmp/.X11-unix/X$n" ] || [ -e "/tmp/.X$n-lock" ]; do n=$((n + 1)); done
    # -noreset: by default Xvfb resets whenever its last client leaves, and a
    # program connecting during that reset is refused (seen between two tests).
    Xvfb ":$n" -noreset -screen 0 1920x1080x24 -nolisten tcp >"$varn_server_dir/xvfb.log" 2>&1 &
    varn_xvfb_pid=$!
    export DISPLAY=":$n"
    for _ in $(seq 50); do xdpyinfo >/dev/null 2>&1 && break; sleep 0.1; done
    xdpyinfo >/dev/null 2>&1 || { echo "Xvfb did not start" >&2; return 1; }
  fi
}

varn_stop_servers() {
  [ -n "$varn_xvfb_pid" ] && kill "$varn_xvfb_pid" 2>/dev/null && wait "$varn_xvfb_pid" 2>/dev/null
  [ -n "$varn_pulse_pid" ] && kill "$varn_pulse_pid" 2>/dev/null && wait "$varn_pulse_pid" 2>/dev/null
  [ -n "$varn_server_dir" ] && rm -rf "$varn_server_dir"
  return 0
}
