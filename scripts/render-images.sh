#!/usr/bin/env bash
# Renders the console's pictures from their SVG sources in resources/static/image/src
# into resources/static/image: each PNG at the size the console shows it plus an
# @2x copy for high-density screens (Qt picks it up by name), and icon.ico with
# every size a window manager asks for. The rendered files are committed, so the
# build never needs this script; run it after changing a source.
#
#   scripts/render-images.sh                 re-render everything in place
#   scripts/render-images.sh --check         render to a scratch folder, report files that differ
#   scripts/render-images.sh --sheet FILE    also write a contact sheet of every picture
#
# Needs rsvg-convert (librsvg2-bin) and ImageMagick's convert (imagemagick).
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
images="$root/resources/static/image"
sources="$images/src"

check=0
sheet=""
while (($#)); do
  case "$1" in
    --check) check=1 ;;
    --sheet) sheet="${2:?--sheet needs a file name}"; shift ;;
    *) echo "render-images: unknown argument $1" >&2; exit 2 ;;
  esac
  shift
done

for tool in rsvg-convert convert; do
  command -v "$tool" >/dev/null || { echo "render-images: $tool is missing (scripts/deps.sh installs it)" >&2; exit 1; }
done

# name  width  height: the size at which the console shows the picture.
PICTURES=(
  "logo 40 40"
  "about 32 32"
  "about_update 32 32"
  "monitor 20 20"
  "tank_list 20 20"
  "alarm_history 20 20"
  "alarm_set 20 20"
  "set 20 20"
  "chuguan_blue 200 200"
  "woguan_blue 200 200"
  "status_normal 32 32"
  "status_alarm 32 32"
  "status_out 32 32"
  "signal 16 16"
  "history_on 16 16"
  "alarm_icon 48 48"
  "notice 40 40"
  "success 40 40"
  "close 20 20"
  "closes 20 20"
  "logo_info 300 80"
)
# Navigation icons are drawn in the accent colour; the selected button shows them white.
NAVIGATION=(monitor tank_list alarm_history alarm_set set)
ACCENT="#1bb8ce"
# The 16 pixel icon has its own source drawn on the pixel grid; the rest scale icon.svg.
ICO_SIZES=(16 24 32 48 64 128 256)

scratch="$(mktemp -d)"
trap 'rm -rf "$scratch"' EXIT
out="$images"
((check)) && out="$scratch/out" && mkdir -p "$out"

render() {  # source.svg width height target.png
  rsvg-convert --width "$2" --height "$3" --keep-aspect-ratio --format png --output "$4" "$1"
}

render_both() {  # source.svg width height stem
  render "$1" "$2" "$3" "$4.png"
  render "$1" "$(($2 * 2))" "$(($3 * 2))" "$4@2x.png"
}

for entry in "${PICTURES[@]}"; do
  read -r name width height <<<"$entry"
  render_both "$sources/$name.svg" "$width" "$height" "$out/$name"
done

for name in "${NAVIGATION[@]}"; do
  sed "s/$ACCENT/#ffffff/gI" "$sources/$name.svg" >"$scratch/${name}_w.svg"
  grep -qi "$ACCENT" "$scratch/${name}_w.svg" && { echo "render-images: $name.svg kept its accent colour" >&2; exit 1; }
  render_both "$scratch/${name}_w.svg" 20 20 "$out/${name}_w"
done

ico_parts=()
for size in "${ICO_SIZES[@]}"; do
  source="$sources/icon.svg"
  ((size == 16)) && source="$sources/icon_small.svg"
  render "$source" "$size" "$size" "$scratch/icon-$size.png"
  ico_parts+=("$scratch/icon-$size.png")
done
# No time stamps inside, so an unchanged source gives an identical file.
convert "${ico_parts[@]}" -define png:exclude-chunks=date,time +set date:create +set date:modify \
  "$out/icon.ico"

if ((check)); then
  stale=0
  for file in "$out"/*; do
    base="$(basename "$file")"
    if ! cmp -s "$file" "$images/$base"; then
      echo "render-images: $base differs from its source" >&2
      stale=1
    fi
  done
  ((stale)) || echo "render-images: all pictures match their sources"
  exit "$stale"
fi

if [[ -n "$sheet" ]]; then
  # Every picture at its real size on the console's backgrounds: white pages and
  # dialogs, the grey page area, and the accent head bar and selected buttons.
  # The tank pictures also get the level track and a 50 % bar laid over them at the
  # places the scene monitor uses, to show that the sight windows line up.
  cd "$images"
  font="$(fc-match -f '%{file}' sans 2>/dev/null || true)"
  label_font=()
  [[ -n "$font" ]] && label_font=(-font "$font")
  row() {  # background label files...
    local bg="$1" label="$2"; shift 2
    convert -background "$bg" "$@" -gravity center -bordercolor "$bg" -border 10 +append "$scratch/strip.png"
    convert -background "$bg" -fill '#333333' "${label_font[@]}" -pointsize 14 label:"$label" \
      -gravity west -extent 150x "$scratch/strip.png" -gravity center +append "$scratch/row-$label.png"
    echo "$scratch/row-$label.png"
  }
  tank() {  # picture track-geometry bar-geometry bar-colour target
    convert "$1" -fill '#e1e1e1' -draw "rectangle $2" -fill "$4" -draw "rectangle $3" "$5"
  }
  tank chuguan_blue.png "79,30 122,149" "79,90 122,149" '#159035' "$scratch/tank-v.png"
  tank woguan_blue.png "50,70 149,124" "50,98 149,124" '#159035' "$scratch/tank-h.png"
  tank chuguan_blue.png "79,30 122,149" "79,54 122,149" 'red' "$scratch/tank-v-alarm.png"
  tank woguan_blue.png "50,70 149,124" "50,81 149,124" '#5d5d5d' "$scratch/tank-h-out.png"
  for svg in alarm_up alarm_down alarm_normal; do
    render "$svg.svg" 20 20 "$scratch/$svg.png"
  done
  trends=("$scratch/alarm_up.png" "$scratch/alarm_down.png" "$scratch/alarm_normal.png")
  small=(status_normal.png status_alarm.png status_out.png "${trends[@]}" signal.png history_on.png
         alarm_icon.png notice.png success.png close.png)
  rows=(
    "$(row white page-white "${small[@]}" monitor.png tank_list.png alarm_history.png alarm_set.png set.png)"
    "$(row '#f4f6f8' page-grey "${small[@]}")"
    "$(row '#1bb8ce' head-accent logo.png about.png about_update.png closes.png monitor_w.png tank_list_w.png \
        alarm_history_w.png alarm_set_w.png set_w.png)"
    "$(row white tanks "$scratch/tank-v.png" "$scratch/tank-h.png" "$scratch/tank-v-alarm.png" "$scratch/tank-h-out.png")"
    "$(row white about-box logo_info.png "icon.ico[0]" "icon.ico[2]" "icon.ico[3]" "icon.ico[5]")"
  )
  convert -background '#bbbbbb' "${rows[@]}" -gravity west -append "$sheet"
  echo "render-images: contact sheet in $sheet"
fi
