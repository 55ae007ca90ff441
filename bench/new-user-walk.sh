#!/usr/bin/env bash
# A walk through the installed desktop program as a new user, on a virtual display:
#
#   bench/new-user-walk.sh [PHOTO] [TILE_FOLDER]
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
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
photo=$(realpath "${1:-bench/corpus/in4000.jpg}")
tiles=$(realpath "${2:-bench/corpus/tiles}")

work=$(mktemp -d)
cleanup() {
  kill "${program_pid:-}" "${xvfb_pid:-}" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

cmake --preset release >/dev/null
cmake --build --preset release >/dev/null
cmake --install build/release --prefix "$work/prefix" >/dev/null
echo "walk: installed into $work/prefix"

export DISPLAY=:77
Xvfb "$DISPLAY" -screen 0 1600x1000x24 -nolisten tcp >/dev/null 2>&1 &
xvfb_pid=$!
sleep 1
mkdir -p "$work/out" "$work/home"
# Started from the tile folder, where the folder window opens.
(cd "$tiles" && HOME=$work/home exec "$work/prefix/bin/tesserine" >"$work/program.log" 2>&1) &
program_pid=$!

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
  eval "$(xdotool getwindowgeometry --shell "$id")"
  xdotool mousemove $((X + x)) $((Y + y)) sleep 0.2 click 1 sleep 0.3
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

failed=0
# What the picture view shows: a part of the screen inside it.
view_print() { import -window root -crop 640x360+300+250 rgb:- | md5sum; }
expect_same() {
  if [ "$1" = "$2" ]; then echo "walk: ok   $3"; else echo "walk: FAIL $3"; failed=1; fi
}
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
# It takes about two seconds on an idle two-core machine: Escape comes within the first.
sleep 0.2
shot 12-long-mosaic-running
keys Escape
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
exit $failed
