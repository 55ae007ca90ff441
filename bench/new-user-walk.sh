#!/usr/bin/env bash
# A walk through the installed desktop program as a new user, on a virtual display:
#
#   bench/new-user-walk.sh [--window-manager-only] [PHOTO] [TILE_FOLDER]
#       (default: bench/corpus/in4000.jpg and bench/corpus/tiles)
#
# The release build is installed into a scratch prefix and started from there under Xvfb. With
# the mouse and keyboard (xdotool) it opens the photo, makes a same-image mosaic, a mosaic from
# the tile folder and a filtered picture, and saves each in JPEG, PNG, TIFF and PDF. Then the
# keyboard alone: Ctrl+O opens the photo, a mosaic is undone with Ctrl+Z and redone with
# Ctrl+Shift+Z, and a long mosaic is stopped with Escape, leaving the picture as it was; last, the
# program is started again with the photo on its command line. Every file is then opened by
# another program (ImageMagick's identify, pdfinfo). Screenshots of the walk go to
# docs/walk-*.jpg.
#
# Then the same program under a window manager (openbox), on screens of 1366 x 768 and
# 1920 x 1080, from a fresh home: the whole framed window inside the screen, the live preview
# following a change of the tile count, a second mosaic replacing the first (Ctrl+Z brings the
# first back), the question about unsaved changes on Ctrl+Q, and the menu of recent files.
# Screenshots go to docs/walk-wm-WIDTHxHEIGHT-*.jpg. --window-manager-only walks this part alone.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
walk_plain=1
if [ "${1:-}" = "--window-manager-only" ]; then
  walk_plain=0
  shift
fi
photo=$(realpath "${1:-bench/corpus/in4000.jpg}")
tiles=$(realpath "${2:-bench/corpus/tiles}")

work=$(mktemp -d)
cleanup() {
  kill "${program_pid:-}" "${wm_pid:-}" "${xvfb_pid:-}" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

cmake --preset release >/dev/null
cmake --build --preset release >/dev/null
cmake --install build/release --prefix "$work/prefix" >/dev/null
echo "walk: installed into $work/prefix"
failed=0

shot() { import -window root -resize 1280x -quality 82 "$root/docs/walk-$1.jpg"; echo "walk: screenshot docs/walk-$1.jpg"; }
# The window whose title matches, once it is shown.
window() {
  local id=""
  for _ in $(seq 100); do
    id=$(xdotool search --onlyvisible --name "$1" 2>/dev/null | tail -1 || true)
    [ -n "$id" ] && break
    sleep 0.1
  done
  [ -n "$id" ] || { echo "walk: no window '$1'" >&2; exit 1; }
  echo "$id"
}
# Clicks at a point of a window's client area.
click() {
  local id=$1 x=$2 y=$3
  client "$id"
  xdotool mousemove $((X + x)) $((Y + y)) sleep 0.2 click 1 sleep 0.3
}
# X, Y, WIDTH, HEIGHT: a window's client area on the screen (a window manager's frame left out,
# where xdotool's own geometry counts it twice).
client() {
  eval "$(xwininfo -id "$1" | awk '/Absolute upper-left X/ {print "X=" $4}
    /Absolute upper-left Y/ {print "Y=" $4} /Width:/ {print "WIDTH=" $2}
    /Height:/ {print "HEIGHT=" $2}')"
}
keys() { xdotool sleep 0.2 key --delay 80 "$@"; }
type_text() { xdotool sleep 0.3 type --delay 20 "$1"; }
# Waits until the status bar's mosaic panel is empty again: the picture of the screen stops
# changing for two seconds.
settle() {
  local last="" now
  for _ in $(seq 120); do
    sleep 2
    now=$(import -window root -resize 200x125 rgb:- | md5sum)
    [ "$now" = "$last" ] && return
    last=$now
  done
}

# The file dialog, centred on the main window: the file name typed into its name box (which
# has the focus), then Enter. Without a window manager, keys go to the window under the mouse.
choose_file() {
  sleep 1.5
  xdotool mousemove 800 500
  keys ctrl+a
  type_text "$1"
  keys Return
}

save_all() {
  local name=$1
  for ext in jpg png tif pdf; do
    # "Enregistrer sous" (Ctrl+Shift+S), from the bare end of the command bar: once a file is
    # written, "Sauver la mosaïque" writes that file again without a dialog.
    click "$main" 700 40
    keys ctrl+shift+s
    choose_file "$work/out/$name.$ext"
    settle
  done
}

# What the picture view shows: a part of the screen inside it.
view_print() { import -window root -crop 640x360+300+250 rgb:- | md5sum; }
expect_same() {
  if [ "$1" = "$2" ]; then echo "walk: ok   $3"; else echo "walk: FAIL $3"; failed=1; fi
}

# The walk without a window manager.
plain_walk() {
  export DISPLAY=:77
  Xvfb "$DISPLAY" -screen 0 1600x1000x24 -nolisten tcp >/dev/null 2>&1 &
  xvfb_pid=$!
  sleep 1
  mkdir -p "$work/out" "$work/home"
  # Started from the tile folder, where the folder window opens.
  # On one worker, so that the long mosaic is still running when Escape comes, however many
  # cores this machine has.
  (cd "$tiles" && HOME=$work/home TESSERINE_THREADS=1 exec "$work/prefix/bin/tesserine" \
    >"$work/program.log" 2>&1) &
  program_pid=$!

  main=$(window "^TESSERINE$")
  sleep 4  # the splash
  main=$(window "^TESSERINE$")
  shot 1-start

  click "$main" 35 35  # "Charger une image"
  choose_file "$photo"
  settle
  shot 2-opened

  # Same-image mosaic: kind 0 chosen with the keyboard, 60 tiles of 24 pixels, random tilt.
  click "$main" 258 35  # "Créer la mosaïque"
  settings=$(window "^Mosa")
  click "$settings" 133 18  # opens the list of kinds
  keys Home Return
  click "$settings" 229 122
  keys ctrl+a
  type_text 60
  click "$settings" 229 150
  keys ctrl+a
  type_text 24
  shot 3-settings
  click "$settings" 133 419  # "Créer la mosaïque"
  settle
  shot 4-same-image-mosaic
  save_all same-image

  # Mosaic from the folder the program was started in.
  click "$main" 258 35
  settings=$(window "^Mosa")
  click "$settings" 133 18
  keys Home Down Return
  click "$settings" 133 419  # "Choisir un dossier contenant des images"
  folder=$(window "^Choix du dossier")
  sleep 2
  shot 5-folder-window
  click "$folder" 275 269  # "Choisir ces images"
  settle
  shot 6-folder-mosaic
  save_all folder

  # A filter on the photo: opened again, then "Correction automatique du gamma".
  click "$main" 35 35
  choose_file "$photo"
  settle
  click "$main" 192 35  # "Appliquer un filtre"
  filters=$(window "^Filtres")
  click "$filters" 133 18
  keys Down Down Down Down Down
  shot 7-filter-window
  click "$filters" 133 47  # "Appliquer"
  settle
  shot 8-filtered
  save_all filtered

  # The keyboard goes to the window under the mouse: the middle of the picture view.
  xdotool mousemove 800 500

  keys ctrl+o
  choose_file "$photo"
  settle
  shot 9-ctrl-o
  opened=$(view_print)

  # A same-image mosaic with the settings kept from before (60 tiles of 24 pixels).
  click "$main" 258 35
  settings=$(window "^Mosa")
  click "$settings" 133 18
  keys Home Return
  click "$settings" 133 419
  settle
  mosaic=$(view_print)
  xdotool mousemove 800 500
  keys ctrl+z
  settle
  shot 10-ctrl-z
  expect_same "$(view_print)" "$opened" "Ctrl+Z brings the photo back"
  keys ctrl+shift+z
  settle
  shot 11-ctrl-shift-z
  expect_same "$(view_print)" "$mosaic" "Ctrl+Shift+Z brings the mosaic back"
  keys ctrl+z
  settle

  # A long mosaic (200 tiles of 47 pixels, each turned at random) stopped with Escape.
  click "$main" 258 35
  settings=$(window "^Mosa")
  click "$settings" 133 18
  keys Home Return
  click "$settings" 229 122
  keys ctrl+a
  type_text 200
  click "$settings" 229 150
  keys ctrl+a
  type_text 47
  click "$settings" 210 277  # "Aléatoire"
  click "$settings" 133 419
  # It takes about 0.7 s on one worker: Escape comes right after the screenshot, within 0.3 s.
  shot 12-long-mosaic-running
  xdotool key Escape
  settle
  shot 13-stopped
  expect_same "$(view_print)" "$opened" "Escape stops the long mosaic and leaves the photo"

  # Started again with the photo on the command line.
  kill "$program_pid"
  wait "$program_pid" 2>/dev/null || true
  (cd "$tiles" && HOME=$work/home exec "$work/prefix/bin/tesserine" "$photo" >>"$work/program.log" 2>&1) &
  program_pid=$!
  main=$(window "$(basename "$photo") - TESSERINE")
  settle
  shot 14-command-line
  echo "walk: ok   the photo on the command line is open: $(xdotool getwindowname "$main")"

  echo "walk: checking every file with another program"
  for name in same-image folder filtered; do
    for ext in jpg png tif; do
      f=$work/out/$name.$ext
      if [ -s "$f" ] && line=$(identify "$f" 2>&1); then
        echo "  ok   $name.$ext: ${line#"$f" }"
      else
        echo "  FAIL $name.$ext"; failed=1
      fi
    done
    f=$work/out/$name.pdf
    if [ -s "$f" ] && pages=$(pdfinfo "$f" 2>&1 | grep -E '^(Pages|Page size)' | tr -s ' ' | paste -sd ';'); then
      echo "  ok   $name.pdf: $pages"
    else
      echo "  FAIL $name.pdf"; failed=1
    fi
  done
}

# The walk under a window manager on a screen of SIZE (WIDTHxHEIGHT), from a fresh home.
window_manager_walk() {
  local size=$1 width=${1%x*} height=${1#*x}
  kill "${program_pid:-}" "${wm_pid:-}" "${xvfb_pid:-}" 2>/dev/null || true
  wait 2>/dev/null || true
  export DISPLAY=:78
  Xvfb "$DISPLAY" -screen 0 "${size}x24" -nolisten tcp >/dev/null 2>&1 &
  xvfb_pid=$!
  sleep 1
  local home=$work/home-$size
  mkdir -p "$home" "$work/out"
  HOME=$home openbox --sm-disable >/dev/null 2>&1 &
  wm_pid=$!
  sleep 1
  (cd "$tiles" && HOME=$home exec "$work/prefix/bin/tesserine" >"$work/program-$size.log" 2>&1) &
  program_pid=$!
  local main settings
  main=$(window "^TESSERINE$")
  sleep 4  # the splash
  main=$(window "^TESSERINE$")
  sleep 1
  # The window with the frame the window manager drew around it (its left, right, top and bottom
  # widths) inside the screen.
  client "$main"
  local extents left right top bottom
  extents=$(xprop -id "$main" _NET_FRAME_EXTENTS | sed 's/.*= //; s/,//g')
  read -r left right top bottom <<<"${extents:-0 0 0 0}"
  local frame="$((WIDTH + left + right))x$((HEIGHT + top + bottom))+$((X - left))+$((Y - top))"
  if [ "$top" -gt 0 ] && [ $((X - left)) -ge 0 ] && [ $((Y - top)) -ge 0 ] &&
    [ $((X + WIDTH + right)) -le "$width" ] && [ $((Y + HEIGHT + bottom)) -le "$height" ]; then
    echo "walk: ok   $size: the framed window $frame lies inside the screen"
  else
    echo "walk: FAIL $size: the framed window $frame (frame $extents) passes the screen"
    failed=1
  fi
  shot "wm-$size-1-window"
  # What the view shows: a part of its middle, well inside the window.
  # Kept as $work/NAME.png.
  local crop="$((WIDTH / 3))x$((HEIGHT / 3))+$((X + WIDTH / 4))+$((Y + HEIGHT / 3))"
  view_crop() { import -window root -crop "$crop" "$work/$1.png"; }
  # How far apart two crops are: the root mean square difference, 0 to 1.
  distance() { compare -metric RMSE "$work/$1.png" "$work/$2.png" null: 2>&1 | sed 's/.*(\(.*\))/\1/'; }
  near() { awk -v d="$(distance "$1" "$2")" 'BEGIN { exit !(d < 0.01) }'; }
  expect_near() {
    if near "$1" "$2"; then echo "walk: ok   $3"; else echo "walk: FAIL $3 ($(distance "$1" "$2") apart)"; failed=1; fi
  }

  keys ctrl+o
  choose_file "$photo"
  settle
  view_crop opened

  # The settings window with its preview: the same-image kind, then 30 tiles instead of 80.
  keys ctrl+m
  settings=$(window "^Mosa")
  click "$settings" 133 18
  keys Home Return
  sleep 1.5
  shot "wm-$size-2-preview-80-tiles"
  view_crop preview80
  click "$settings" 229 122
  keys ctrl+a
  type_text 30
  sleep 1.5
  shot "wm-$size-3-preview-30-tiles"
  view_crop preview30
  if ! near preview80 opened && ! near preview30 preview80; then
    echo "walk: ok   $size: the preview shows over the photo and follows the tile count"
  else
    echo "walk: FAIL $size: the preview does not follow the tile count"
    failed=1
  fi

  # A mosaic, then a second one with 60 tiles, which replaces it: Ctrl+Z brings the first back.
  click "$settings" 133 419  # "Créer la mosaïque"
  settle
  shot "wm-$size-4-mosaic"
  view_crop first
  keys ctrl+m
  settings=$(window "^Mosa")
  click "$settings" 229 122
  keys ctrl+a
  type_text 60
  click "$settings" 133 419
  settle
  shot "wm-$size-5-mosaic-made-again"
  view_crop second
  if near second first; then
    echo "walk: FAIL $size: the second mosaic did not replace the first"
    failed=1
  fi
  local title
  title=$(xdotool getwindowname "$main")
  xdotool windowactivate --sync "$main"
  keys ctrl+z
  settle
  view_crop undone
  expect_near undone first "$size: Ctrl+Z after the second mosaic brings back the first"
  keys ctrl+z
  settle
  view_crop undone
  expect_near undone opened "$size: a second Ctrl+Z brings back the photo"
  keys ctrl+shift+z ctrl+shift+z
  settle

  # Ctrl+Q with the mosaic unsaved asks; Escape answers Annuler and the window stays.
  keys ctrl+q
  window "TESSERINE Free Edition" >/dev/null
  sleep 0.5
  shot "wm-$size-6-unsaved-changes"
  keys Escape
  sleep 1
  if xdotool search --onlyvisible --name "TESSERINE$" >/dev/null 2>&1; then
    echo "walk: ok   $size: closing with unsaved changes asks, and Annuler keeps the window ($title)"
  else
    echo "walk: FAIL $size: the window closed without asking"
    failed=1
  fi

  # The file menu's recent files: the photo opened.
  xdotool windowactivate --sync "$main"
  keys alt+f
  sleep 0.5
  keys Down Right
  sleep 0.8
  shot "wm-$size-7-recent-files"
  keys Escape Escape Escape
}

if [ "$walk_plain" = 1 ]; then plain_walk; fi
for size in ${WALK_SIZES:-1366x768 1920x1080}; do window_manager_walk "$size"; done
exit $failed
