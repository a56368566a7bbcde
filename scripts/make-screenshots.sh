#!/usr/bin/env bash
# Takes the README's screenshots with the program's own capture button, the way a presenter
# would: a private X server (Xvfb on a free display, with openbox) shows a slide, the program
# starts over it, saves the screen once in toolbar mode, then again in writing mode after a few
# strokes with both buttons, and ends from its exit button. The two saved JPEGs become
# docs/screenshot-toolbar.png (the strip's corner, doubled pixel for pixel) and
# docs/screenshot-writing.png (the whole screen, 960 wide). DORVIK_BUILD names the build folder.
# Touches neither your display nor your home folder.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-test-deps.sh
source scripts/private-display.sh

build=${DORVIK_BUILD:-build-screenshots}
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release
cmake --build "$build" --target dorvik
binary=$(cd "$build" && pwd)/dorvik
rm -f "$build/screenshots-failure.png"

readonly W=1280 H=800
readonly TOOLBAR='role:TForm1' WRITING='role:TForm2' SAVE_DIALOG='^另存为'
readonly RED='#FF0000' LIME='#00FF00'
# Where the pointer waits between actions: off the strip, so that no tooltip comes up.
readonly REST_X=640 REST_Y=790

runtime=$(mktemp -d)
xvfb="" openbox="" bus="" backdrop="" dorvik=""
cleanup() {
  for pid in $dorvik $backdrop $openbox $bus $xvfb; do
    kill "$pid" 2>/dev/null || true
  done
  rm -rf "$runtime"
}
trap cleanup EXIT

# Says what went wrong, and keeps the screen as it was then (once there is one) to show why.
fail() {
  echo "make-screenshots: $*" >&2
  if [ -n "${display_ready:-}" ] && import -silent -window root "$build/screenshots-failure.png"; then
    echo "make-screenshots: the screen at that moment is in $build/screenshots-failure.png" >&2
  fi
  exit 1
}

# Polls a condition every 0.1 s until it holds; gives up after the given seconds.
wait_until() {
  local what=$1 limit=$2
  shift 2
  local deadline=$((SECONDS + limit))
  until "$@"; do
    [ "$SECONDS" -lt "$deadline" ] || fail "$what did not happen within $limit s"
    sleep 0.1
  done
}

# ---- The slide the presenter talks over: a title band, four points and a bar chart.
slide() {
  local font=DejaVu-Sans bold=DejaVu-Sans-Bold
  convert -list font | grep "Font: $font\$" >/dev/null || font=WenQuanYi-Zen-Hei bold=WenQuanYi-Zen-Hei
  local navy='#1f3b5c' accent='#f28e2b' steel='#7fa7d3' ink='#2b2f36' muted='#6b7380'
  local cx=700 cy=160 cw=520 ch=540
  local base=$((cy + ch - 70)) chart=() i=0 label height value x0 x1 colour
  for bar in Q1:190:4.1 Q2:240:5.2 Q3:270:5.9 Q4:360:8.2; do
    IFS=: read -r label height value <<< "$bar"
    x0=$((cx + 70 + i * 110)) x1=$((cx + 140 + i * 110))
    colour=$steel
    [ "$label" = Q4 ] && colour=$accent
    chart+=(-fill "$colour" -draw "rectangle $x0,$((base - height)) $x1,$base"
      -fill "$ink" -font "$font" -pointsize 20 -annotate "+$((x0 + 18))+$((base + 32))" "$label"
      -font "$bold" -annotate "+$((x0 + 18))+$((base - height - 12))" "$value")
    i=$((i + 1))
  done
  local grid=()
  for level in 100 200 300; do
    grid+=(-draw "line $((cx + 40)),$((base - level)) $((cx + cw - 30)),$((base - level))")
  done
  convert -size "${W}x${H}" xc:'#f7f8fa' \
    -fill "$navy" -draw "rectangle 0,0 $W,124" \
    -fill white -font "$bold" -pointsize 46 -annotate +60+66 'Quarterly Review' \
    -fill '#a9c4e4' -font "$font" -pointsize 20 -annotate +62+108 'Results and next steps' \
    -annotate +1110+108 'April 2024' \
    -fill white -stroke '#dde1e7' \
    -draw "roundrectangle $cx,$cy $((cx + cw)),$((cy + ch)) 12,12" \
    -stroke '#e6e9ee' "${grid[@]}" \
    -stroke '#9aa3af' -strokewidth 2 -draw "line $((cx + 40)),$base $((cx + cw - 30)),$base" \
    -stroke none -strokewidth 1 \
    -fill "$ink" -font "$bold" -pointsize 22 \
    -annotate "+$((cx + 30))+$((cy + 45))" 'Revenue by quarter (millions)' \
    "${chart[@]}" \
    -fill "$accent" -draw 'circle 78,221 85,221' -draw 'circle 78,301 85,301' \
    -draw 'circle 78,381 85,381' -draw 'circle 78,461 85,461' \
    -fill "$ink" -font "$font" -pointsize 28 \
    -annotate +104+231 'Revenue up 18 %% on last year' \
    -annotate +104+311 'Three new regions opened' \
    -annotate +104+391 'Support tickets halved' \
    -annotate +104+471 'Mobile app ships in Q3' \
    -stroke '#dde1e7' -draw 'line 60,740 1220,740' -stroke none \
    -fill "$muted" -font "$font" -pointsize 18 \
    -annotate +60+772 'Team meeting' -annotate +1166+772 '3 / 12' \
    -depth 8 "xwd:$1"
}

# ---- A private X server, its window manager, and the slide on it.
exec 3<> "$runtime/displayfd"
Xvfb -displayfd 3 -nolisten tcp -screen 0 "${W}x${H}x24" >/dev/null 2>&1 &
xvfb=$!
# The number is ready once its line is complete.
display_number() { [ "$(wc -l < "$runtime/displayfd")" -ge 1 ] && number=$(cat "$runtime/displayfd"); }
wait_until "the X server's start" 20 display_number
exec 3>&-
export DISPLAY=":$number"
export HOME="$runtime/home" XDG_RUNTIME_DIR="$runtime" XDG_CONFIG_HOME="$runtime/home/.config" \
  XDG_CACHE_HOME="$runtime/home/.cache" XDG_DATA_HOME="$runtime/home/.local/share" \
  QT_QPA_PLATFORM=xcb
unset WAYLAND_DISPLAY
mkdir -p "$HOME"
chmod 700 "$runtime"
display_ready=1

# The slide's window: no frame nor border, at the origin, and beneath everything else.
sed -e 's|<keepBorder>yes</keepBorder>|<keepBorder>no</keepBorder>|' \
  -e 's|</applications>|<application class="Xwud"><decor>no</decor><focus>no</focus>\
<position force="yes"><x>0</x><y>0</y></position><layer>below</layer></application>\
</applications>|' /etc/xdg/openbox/rc.xml > "$runtime/rc.xml"
openbox --sm-disable --config-file "$runtime/rc.xml" >/dev/null 2>&1 &
openbox=$!
wait_for_window_manager || fail "openbox did not start"

slide "$runtime/slide.xwd"
xwud -noclick -in "$runtime/slide.xwd" &
backdrop=$!

# The colour of one pixel of the screen, as #RRGGBB.
pixel() {
  import -silent -window root -crop "1x1+$1+$2" -depth 8 txt:- |
    sed -n 's/.*\(#[0-9A-F]\{6\}\).*/\1/p' | tail -n 1
}
shows() { [ "$(pixel "$1" "$2")" = "$3" ]; }
# A fingerprint of a rectangle of the screen (W H X Y).
region() { import -silent -window root -crop "$1x$2+$3+$4" -depth 8 rgb:- | md5sum; }

# The slide's corners and its chart bar, where the whole screen shows them.
wait_until "the slide's top left corner" 20 shows 0 0 '#1F3B5C'
wait_until "the slide's bottom right corner" 20 shows $((W - 1)) $((H - 1)) '#F7F8FA'
wait_until "the slide's chart" 20 shows 1130 400 '#F28E2B'

# ---- The program and its windows.
"$binary" &
dorvik=$!

# The program's windows on screen that match: "role:TForm2" names one of the program's own
# windows by its class (they share one title); anything else is a title pattern for a dialog.
shown() {
  local id role
  for id in $(xdotool search --onlyvisible --pid "$dorvik" 2>/dev/null || true); do
    role=$(xprop -id "$id" WM_WINDOW_ROLE 2>/dev/null | sed -n 's/^WM_WINDOW_ROLE(STRING) = "\(.*\)"$/\1/p')
    if [ "${1#role:}" != "$1" ]; then
      [ "$role" = "${1#role:}" ] && echo "$id"
    elif [ -z "$role" ] && xdotool getwindowname "$id" 2>/dev/null | grep -qE "$1"; then
      echo "$id"
    fi
  done
}
is_shown() { [ -n "$(shown "$1")" ]; }
is_gone() { [ -z "$(shown "$1")" ]; }
# The program has ended: its process is gone or waits only for its status to be read.
ended() {
  local state=""
  read -r _ _ state _ 2>/dev/null < "/proc/$dorvik/stat" || true
  [ -z "$state" ] || [ "$state" = Z ]
}

# A control's geometry in a window definition: "x y width height".
geometry() {
  local rect
  local int='\(-\{0,1\}[0-9]*\)'
  rect=$(sed -n "/name=\"$2\">/{n;s|.*<x>$int</x><y>$int</y><width>$int</width><height>$int</height>.*|\1 \2 \3 \4|p;}" \
    "resources/$1.ui")
  [ -n "$rect" ] || fail "no geometry of $2 in resources/$1.ui"
  echo "$rect"
}
# Where a strip control's centre lies on the screen, "x y": the strip keeps the distance to the
# right edge that its window definition gives it, and cuts off what reaches past it.
centre() {
  local form=TForm1 fw px py pw ph bx by bw bh
  [ "$1" = write ] && form=TForm2
  read -r _ _ fw _ <<< "$(geometry "$1" "$form")"
  read -r px py pw ph <<< "$(geometry "$1" Panel1)"
  read -r bx by bw bh <<< "$(geometry "$1" "$2")"
  local right=$((bx + bw < pw ? bx + bw - 1 : pw - 1))
  local bottom=$((by + bh < ph ? by + bh - 1 : ph - 1))
  echo "$((W - (fw - px) + (bx + right) / 2)) $((py + (by + bottom) / 2))"
}

at_pointer() { [ "$(xdotool getmouselocation --shell | head -n 2 | tr '\n' ' ')" = "X=$1 Y=$2 " ]; }
move_to() {
  # --sync waits until the pointer has moved: where it already is, it would wait out its time.
  at_pointer "$1" "$2" || xdotool mousemove --sync "$1" "$2"
  sleep 0.2 # synthetic input needs the pointer to settle before a click
}
click() {
  move_to "$1" "$2"
  xdotool click "${3:-1}"
}
# Clicks a strip control of a window (M_unit or write), then takes the pointer off the strip.
press() {
  local x y
  read -r x y <<< "$(centre "$1" "$2")"
  click "$x" "$y"
  move_to "$REST_X" "$REST_Y"
}

# A stroke through the given points with a button held (1 left, 3 right), then a look at the
# screen until its last point shows the button's colour.
stroke() {
  local button=$1 colour=$2
  shift 2
  move_to "$1" "$2"
  xdotool mousedown "$button"
  local last_x=$1 last_y=$2
  shift 2
  while [ $# -ge 2 ]; do
    if [ "$1" != "$last_x" ] || [ "$2" != "$last_y" ]; then
      xdotool mousemove --sync "$1" "$2"
      last_x=$1 last_y=$2
    fi
    shift 2
  done
  xdotool mouseup "$button"
  wait_until "a stroke's showing at $last_x,$last_y" 10 shows "$last_x" "$last_y" "$colour"
}

# Points of a hand-drawn loop round a centre: a little more than one turn, the radius growing.
loop_points() {
  awk -v cx="$1" -v cy="$2" -v rx="$3" -v ry="$4" 'BEGIN {
    for (i = 0; i <= 52; ++i) {
      a = -2.2 + i * 2 * 3.14159265 * 1.12 / 52
      g = 1 + 0.1 * i / 52
      printf "%d %d ", cx + rx * g * cos(a), cy + ry * g * sin(a)
    }
  }'
}
# Points of a straight line from one point to another, every 20 pixels or so.
line_points() {
  awk -v x0="$1" -v y0="$2" -v x1="$3" -v y1="$4" 'BEGIN {
    n = int(sqrt((x1 - x0) ^ 2 + (y1 - y0) ^ 2) / 20) + 1
    for (i = 0; i <= n; ++i)
      printf "%d %d ", x0 + (x1 - x0) * i / n, y0 + (y1 - y0) * i / n
  }'
}

strip() { region 225 24 $((W - 272)) 0; }
# The strip looks the same twice 0.3 s apart: hover looks and focus have come and gone.
strip_settled() {
  strip_before=$(strip)
  sleep 0.3
  [ "$(strip)" = "$strip_before" ]
}
strip_changed() { [ "$(strip)" != "$strip_before" ]; }

# Saves the screen through a window's capture button; the save dialog gets the file's path. The
# picture is taken when the button is let go, so it is held until it shows pressed: the strip
# looks the same in every run.
capture() {
  local x y
  read -r x y <<< "$(centre "$1" SpeedButton6)"
  move_to "$x" "$y"
  wait_until "the strip's settling" 10 strip_settled
  xdotool mousedown 1
  wait_until "the capture button's pressed look" 10 strip_changed
  xdotool mouseup 1
  move_to "$REST_X" "$REST_Y"
  wait_until "the save dialog" 15 is_shown "$SAVE_DIALOG"
  xdotool windowactivate --sync "$(shown "$SAVE_DIALOG" | head -n 1)"
  xdotool type --delay 5 "$2"
  xdotool key Return
  wait_until "the saving of $2" 15 test -s "$2"
  wait_until "the save dialog's closing" 15 is_gone "$SAVE_DIALOG"
}

wait_until "the tool strip" 20 is_shown "$TOOLBAR"
read -r lcp_x lcp_y <<< "$(centre M_unit LCP)"
wait_until "the tool strip's painting" 20 shows "$lcp_x" "$lcp_y" "$RED"

# Toolbar mode: a wider pen, three steps up on the spinner, then the first capture.
read -r up_x up_y <<< "$(centre M_unit UpDown1)"
read -r edit_x edit_y <<< "$(centre M_unit Edit1)"
width_box() { region 12 12 "$((edit_x - 6))" "$((edit_y - 6))"; }
changed() { [ "$(width_box)" != "$before" ]; }
for _ in 1 2 3; do
  before=$(width_box)
  click "$up_x" "$((up_y - 5))" # the spinner's upper half
  wait_until "a step of the width" 10 changed
done
move_to "$REST_X" "$REST_Y"
capture M_unit "$runtime/toolbar.jpg"

# Writing mode over the slide: the title underlined with the right button, the best quarter
# circled and pointed at with the left one.
press M_unit SpeedButton3
wait_until "the writing window" 15 is_shown "$WRITING"
wait_until "the toolbar window's hiding" 15 is_gone "$TOOLBAR"
read -r -a points <<< "$(line_points 56 84 520 88)"
stroke 3 "$LIME" "${points[@]}"
read -r -a points <<< "$(loop_points 1135 262 66 50)"
stroke 1 "$RED" "${points[@]}"
read -r -a points <<< "$(line_points 545 236 1054 272)"
stroke 1 "$RED" "${points[@]}"
stroke 1 "$RED" 1034 256 1054 272 1032 285
move_to "$REST_X" "$REST_Y"
capture write "$runtime/writing.jpg"

press write SpeedButton1
wait_until "the program's end" 15 ended
status=0
wait "$dorvik" || status=$?
dorvik=""
[ "$status" -eq 0 ] || fail "the program ended with status $status"

for shot in toolbar writing; do
  [ "$(identify -format '%wx%h' "$runtime/$shot.jpg")" = "${W}x$H" ] ||
    fail "$shot.jpg is not ${W}x$H"
done
mkdir -p docs
# Without dates in the files, taking the same pictures again changes nothing.
png=(-strip -define "png:exclude-chunks=date,time" -define png:compression-level=9)
convert "$runtime/toolbar.jpg" -crop "480x120+$((W - 480))+0" +repage \
  -filter point -resize 200% "${png[@]}" docs/screenshot-toolbar.png
convert "$runtime/writing.jpg" -resize 960x "${png[@]}" docs/screenshot-writing.png
echo "docs/screenshot-toolbar.png and docs/screenshot-writing.png written"
