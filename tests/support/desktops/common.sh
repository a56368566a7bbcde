#!/bin/bash
# common.sh -- what the nested desktops (gnome.sh, kwin.sh, sway.sh) share: the outer Xvfb on a
# free display, polling, the session's D-Bus services and stopping what was started. Sourced by
# them; every function here works on DESK_TMP (the session's private folder) and DESK_PIDS.
#
# Nothing is ever killed by name, and no display this session did not start is touched.

DESK_PIDS=()              # every PID started here, in start order
DESK_TMP=""               # the session's private folder: runtime dir, buses, logs, home
DESK_LOG_PREFIX=${DESK_LOG_PREFIX:-"[desktop]"}
DESK_DISPLAY_FROM=${DESK_DISPLAY_FROM:-100}   # first outer display number tried
DESK_SESSION_USER=${DESK_SESSION_USER:-root}

desk_log() { echo "$DESK_LOG_PREFIX $*" >&2; }
desk_now() { date +%s.%N; }
desk_elapsed() { awk -v a="$1" -v b="$(desk_now)" 'BEGIN{printf "%.2f", b-a}'; }

# Alive means it exists and is no zombie: a forked bus daemon or wlroots' double-forked Xwayland
# belongs to PID 1, which may reap it late, and kill -0 succeeds on a zombie.
desk_alive() {
  local stat
  read -r stat 2>/dev/null <"/proc/$1/stat" || return 1
  stat=${stat##*) }
  [[ $stat != Z* && $stat != X* ]]
}

# desk_wait SECONDS CMD...: polls CMD every 0.05 s until it succeeds or SECONDS pass.
desk_wait() {
  local cap=$1 t0; shift
  t0=$(date +%s%N)
  while ! "$@" >/dev/null 2>&1; do
    (( ($(date +%s%N) - t0) / 1000000000 >= cap )) && return 1
    sleep 0.05
  done
}

# desk_record PID NAME: remembers a process to stop at the end.
desk_record() {
  DESK_PIDS+=("$1")
  echo "$1 $2" >>"$DESK_TMP/pids"
}

# desk_as_words: the words that run a program as the session's user (none for root).
desk_as_words() {
  [ "$DESK_SESSION_USER" = root ] && return 0
  echo setpriv --reuid="$DESK_SESSION_USER" --regid="$(id -gn "$DESK_SESSION_USER")" --clear-groups
}
# desk_as CMD...: runs CMD as the session's user, with the caller's environment.
desk_as() {
  # shellcheck disable=SC2046
  if [ "$DESK_SESSION_USER" = root ]; then "$@"; else $(desk_as_words) "$@"; fi
}

desk_make_tmp() { # PREFIX
  DESK_TMP=$(mktemp -d "/tmp/$1.XXXXXX") || return 1
  chmod 755 "$DESK_TMP"
  : >"$DESK_TMP/pids"
  DESK_PIDS=()
}

_desk_display_taken() { [ -e "/tmp/.X11-unix/X$1" ] || [ -e "/tmp/.X$1-lock" ]; }
_desk_free_display() {
  local n=$1
  while _desk_display_taken "$n"; do n=$((n + 1)); done
  echo "$n"
}

# desk_start_xvfb W H [EXTRA...]: Xvfb on the first free display from DESK_DISPLAY_FROM; exports
# OUTER_DISPLAY. Another session may take the same number at the same moment: the loser's server
# exits ("server already active"), and it tries the next free number.
desk_start_xvfb() {
  local w=$1 h=$2 n tries=0 pid t0; shift 2
  n=$(_desk_free_display "$DESK_DISPLAY_FROM")
  while ((tries < 20)); do
    Xvfb ":$n" -screen 0 "${w}x${h}x24" -nolisten tcp -noreset +extension RANDR "$@" \
      >"$DESK_TMP/xvfb.log" 2>&1 &
    pid=$!
    t0=$(date +%s)
    while desk_alive "$pid" && (($(date +%s) - t0 < 10)); do
      # ours once the lock file names our server and it answers
      if [ "$(tr -d ' \n' <"/tmp/.X$n-lock" 2>/dev/null)" = "$pid" ] &&
        xdpyinfo -display ":$n" >/dev/null 2>&1; then
        desk_record "$pid" xvfb
        export OUTER_DISPLAY=:$n
        return 0
      fi
      sleep 0.05
    done
    kill "$pid" 2>/dev/null; wait "$pid" 2>/dev/null
    tries=$((tries + 1))
    n=$(_desk_free_display $((n + 1)))
  done
  desk_log "no free display for Xvfb"
  return 1
}

# desk_bus_config FILE: a session bus configuration listening in XDG_RUNTIME_DIR that every user
# may use (the bus runs as the session's user, the tests as root).
desk_bus_config() {
  cat >"$1" <<CONF
<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <keep_umask/>
  <listen>unix:path=$XDG_RUNTIME_DIR/bus</listen>
  <auth>EXTERNAL</auth>
  <standard_session_servicedirs/>
  <policy context="default">
    <allow user="*"/>
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
CONF
  chmod 644 "$1"
}

# desk_start_session_bus DESKTOP: a session bus for the session's user; exports
# DBUS_SESSION_BUS_ADDRESS. Services it activates (the portals) inherit this environment.
desk_start_session_bus() {
  local desktop=$1 out addr pid
  desk_bus_config "$DESK_TMP/session.conf"
  # shellcheck disable=SC2046
  out=$(env -i PATH="$PATH" HOME="$DESK_HOME" XDG_RUNTIME_DIR="$XDG_RUNTIME_DIR" \
    XDG_DATA_HOME="$DESK_HOME/.local/share" XDG_CONFIG_HOME="$DESK_HOME/.config" \
    XDG_CACHE_HOME="$DESK_HOME/.cache" XDG_CURRENT_DESKTOP="$desktop" XDG_SESSION_TYPE=wayland \
    ${DBUS_SYSTEM_BUS_ADDRESS:+DBUS_SYSTEM_BUS_ADDRESS="$DBUS_SYSTEM_BUS_ADDRESS"} \
    ${GSETTINGS_BACKEND:+GSETTINGS_BACKEND="$GSETTINGS_BACKEND"} \
    $(desk_as_words) dbus-daemon --config-file="$DESK_TMP/session.conf" --fork \
    --print-address=1 --print-pid=1) || return 1
  addr=$(echo "$out" | sed -n 1p); pid=$(echo "$out" | sed -n 2p)
  desk_record "$pid" session-bus
  export DBUS_SESSION_BUS_ADDRESS=$addr
}

# desk_make_home: the session's private HOME with the folders a desktop expects, owned by the
# session's user. Exports DESK_HOME.
desk_make_home() {
  export DESK_HOME=$DESK_TMP/home
  mkdir -p "$DESK_HOME/Pictures" "$DESK_HOME/.config" "$DESK_HOME/.cache" "$DESK_HOME/.local/share"
  export XDG_RUNTIME_DIR=$DESK_TMP/run
  mkdir -p "$XDG_RUNTIME_DIR"
  chmod 700 "$XDG_RUNTIME_DIR"
  if [ "$DESK_SESSION_USER" != root ]; then
    chown -R "$DESK_SESSION_USER:$(id -gn "$DESK_SESSION_USER")" "$DESK_HOME" "$XDG_RUNTIME_DIR"
  fi
}

# desk_update_activation 'DICT': the session's variables for services the bus starts.
desk_update_activation() {
  gdbus call --session --dest org.freedesktop.DBus --object-path /org/freedesktop/DBus \
    --method org.freedesktop.DBus.UpdateActivationEnvironment "$1" >/dev/null 2>&1 ||
    desk_log "UpdateActivationEnvironment failed"
}

desk_has_owner() {
  gdbus call --session --dest org.freedesktop.DBus --object-path /org/freedesktop/DBus \
    --method org.freedesktop.DBus.NameHasOwner "$1" 2>/dev/null | grep -q true
}

# desk_ensure_service NAME BINARY [VAR=VALUE...]: D-Bus activation first; starts BINARY as the
# session's user itself if that fails.
desk_ensure_service() {
  local name=$1 bin=$2 pid; shift 2
  desk_has_owner "$name" && return 0
  gdbus call --session --dest org.freedesktop.DBus --object-path /org/freedesktop/DBus \
    --method org.freedesktop.DBus.StartServiceByName "$name" 0 >/dev/null 2>&1
  desk_wait 15 desk_has_owner "$name" && return 0
  desk_log "$name: activation failed, starting $bin"
  # shellcheck disable=SC2046
  env HOME="$DESK_HOME" "$@" $(desk_as_words) "$bin" >"$DESK_TMP/$(basename "$bin").log" 2>&1 &
  pid=$!
  desk_record "$pid" "$(basename "$bin")"
  desk_wait 15 desk_has_owner "$name" || { desk_log "$name did not appear"; return 1; }
}

# desk_xwayland_child PID: the first Xwayland that is a child of PID -> "pid display authfile|-"
desk_xwayland_child() {
  local c cmd disp auth
  for c in $(ps -o pid= --ppid "$1"); do
    cmd=$(tr '\0' ' ' <"/proc/$c/cmdline" 2>/dev/null) || continue
    case $cmd in
      *Xwayland*)
        disp=$(echo "$cmd" | grep -o -E ' :[0-9]+' | head -n 1 | tr -d ' ')
        auth=$(echo "$cmd" | grep -o -E -- '-auth [^ ]+' | head -n 1 | cut -d' ' -f2)
        [ -n "$disp" ] && { echo "$c $disp ${auth:--}"; return 0; } ;;
    esac
  done
  return 1
}

# desk_x_ready DISPLAY AUTHFILE|-: the X server answers.
desk_x_ready() {
  if [ "$2" = - ]; then xdpyinfo -display "$1"; else XAUTHORITY=$2 xdpyinfo -display "$1"; fi
}

# desk_nested_geometry W H [TITLE]: the nested compositor's WxH window on the outer display ->
# DESK_OX DESK_OY (where the nested screen's top left corner is on the outer one).
desk_nested_geometry() {
  local line abs
  line=$(xwininfo -display "$OUTER_DISPLAY" -root -tree 2>/dev/null |
    grep -E " $1x$2\+-?[0-9]+\+-?[0-9]+ +\+-?[0-9]+\+-?[0-9]+" | grep -F -- "${3:-}" | head -n 1)
  [ -n "$line" ] || return 1
  abs=$(echo "$line" | grep -o -E ' \+-?[0-9]+\+-?[0-9]+ *$' | tr -d ' ')
  DESK_OX=$(echo "$abs" | cut -d+ -f2); DESK_OY=$(echo "$abs" | cut -d+ -f3)
}

# _desk_descendants PID...: the descendants of each PID, parents before their children.
_desk_descendants() {
  ps -e -o pid=,ppid= | awk -v roots="$*" '
    { parent[$1] = $2; order[NR] = $1 }
    END {
      n = split(roots, r, " ")
      for (i = 1; i <= n; i++) mine[r[i]] = 1
      do {
        grown = 0
        for (j = 1; j <= NR; j++) {
          p = order[j]
          if (!(p in mine) && (parent[p] in mine)) { mine[p] = 1; depth[p] = depth[parent[p]] + 1; grown = 1 }
        }
      } while (grown)
      for (p in depth) print depth[p], p
    }' | sort -n | awk '{print $2}'
}

# desk_stop [DISPLAY...]: stops the recorded PIDs in reverse order, each after its descendants
# (Xwayland, the portals the bus started) deepest first: TERM to all, then KILL to those still
# there after 3 s. Removes the
# lock files of the given X displays if their server was killed hard, then the private folder.
desk_stop() {
  [ -n "$DESK_TMP" ] || return 0
  local i p d all=() disp
  # descendants first, deepest first; then the recorded ones, the last started first
  for d in $(_desk_descendants "${DESK_PIDS[@]}" | tac); do all+=("$d"); done
  for ((i = ${#DESK_PIDS[@]} - 1; i >= 0; i--)); do all+=("${DESK_PIDS[i]}"); done
  # all at once, then wait for each: they need not go down one after another
  for p in "${all[@]}"; do kill -TERM "$p" 2>/dev/null; done
  for p in "${all[@]}"; do
    for ((i = 0; i < 150; i++)); do desk_alive "$p" || break; sleep 0.02; done
    desk_alive "$p" && kill -KILL "$p" 2>/dev/null
  done
  for p in "${all[@]}"; do wait "$p" 2>/dev/null; done
  for disp in "$@"; do
    disp=${disp#:}
    [ -n "$disp" ] || continue
    if [ -e "/tmp/.X$disp-lock" ] && ! kill -0 "$(tr -d ' ' <"/tmp/.X$disp-lock")" 2>/dev/null; then
      rm -f "/tmp/.X$disp-lock" "/tmp/.X11-unix/X$disp"
    fi
  done
  rm -rf "$DESK_TMP"
  DESK_TMP=""; DESK_PIDS=()
}
