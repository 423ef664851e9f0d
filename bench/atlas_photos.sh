#!/bin/sh
# Board photos at full size, ours beside vips and beside the bare decode, in one run, with
# the runs of each side interleaved (min and median of RUNS, default 5):
#   photos: 4000 x 3000 baseline JPEG, 4000 x 3000 progressive JPEG, 8000 x 8000 PNG,
#   16000 x 4000 progressive JPEG (4:2:0), drawn by the build's stand-in photo tool;
#   - first tile: the region worker's first request on a cold tile cache (it decodes the
#     photo once and writes its whole tile pyramid), beside `vips dzsave` (the whole pyramid,
#     PNG tiles of 512) and `vips crop` of the same 512 x 512 region to PNG;
#   - fit view: every tile of the level a 1000-pixel-wide view shows, cold cache, beside
#     `vips thumbnail` to 1000 pixels (PNG);
#   - later tiles: every level-0 tile once the pyramid exists (median and slowest);
#   - import's decode: the photo decoded once into its whole pyramid, as an import does
#     (digest included), beside `vips dzsave`; then the first tile as the first view after
#     that import asks for it (the photo checked against its digest, the tile from the cache);
#   - bare decode: the photo decoded row by row, nothing kept;
#   - peak resident memory of each (from /usr/bin/time).
# Installs libvips-tools when `vips` is missing (for this benchmark only).
# Usage: bench/atlas_photos.sh [BUILD_DIR] [RUNS]
set -eu
build=$(realpath "${1:-build/release}")
runs=${2:-5}
driver="$build/bench/atlas_commands_driver"
draw="$build/tools/board_photos/vkr_board_photo"
command -v vips >/dev/null || apt-get install -y -q --no-install-recommends libvips-tools >/dev/null
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

now_ns() { date +%s%N; }
# Runs a command under /usr/bin/time: prints "ms peak_mib"; its output goes to $work/out.
measure() {
  start=$(now_ns)
  /usr/bin/time -f %M -o "$work/rss" "$@" >"$work/out" 2>"$work/err" || { cat "$work/err" >&2; exit 1; }
  end=$(now_ns)
  awk -v ns=$((end - start)) -v kib="$(cat "$work/rss")" 'BEGIN { printf "%.1f %.1f\n", ns / 1e6, kib / 1024 }'
}
# min / median of the first column, and the largest second column, of a file of "ms mib".
summary() { sort -n "$1" | awk '{ v[NR] = $1; if ($2 > m) m = $2 } END { printf "min %8.1f  median %8.1f ms  peak %6.1f MiB", v[1], (NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2), m }'; }

for spec in "4000 3000 baseline jpg" "4000 3000 progressive jpg" "8000 8000 png png" "16000 4000 progressive jpg"; do
  set -- $spec
  w=$1; h=$2; coding=$3; ext=$4
  name="$w x $h $coding"
  photo="$work/photo.$ext"
  "$draw" "$w" "$h" "$coding" "$photo"
  rm -rf "$work/data"
  "$driver" store "$work/data" p "$photo"
  : >"$work/first"; : >"$work/fit"; : >"$work/dz"; : >"$work/crop"; : >"$work/thumb"; : >"$work/decode"
  : >"$work/build"; : >"$work/viewed"
  i=0
  while [ "$i" -lt "$runs" ]; do
    rm -rf "$work/data/cache"
    measure "$driver" tile "$work/data" p 0 0 0 >>"$work/first"
    rm -rf "$work/data/cache"
    measure "$driver" fit "$work/data" p "$w" 1000 >>"$work/fit"
    rm -rf "$work/pyramid_files" "$work/pyramid.dzi"
    measure vips dzsave "$photo" "$work/pyramid" --tile-size 512 --overlap 0 --suffix .png >>"$work/dz"
    measure vips crop "$photo" "$work/crop.png" 0 0 512 512 >>"$work/crop"
    measure vips thumbnail "$photo" "$work/thumb.png" 1000 >>"$work/thumb"
    measure "$driver" decode "$photo" >>"$work/decode"
    rm -rf "$work/data/cache"
    measure "$driver" build "$work/data" "$photo" >>"$work/build"
    measure "$driver" tile "$work/data" p 0 0 0 >>"$work/viewed"
    i=$((i + 1))
  done
  # Later tiles: the pyramid built above serves every level-0 tile.
  "$driver" tiles "$work/data" p 0 >"$work/later"
  later=$(sort -n "$work/later" | awk '{ v[NR] = $1 } END { printf "%d tiles, median %.2f ms, slowest %.2f ms", NR, v[int((NR + 1) / 2)], v[NR] }')
  bytes=$(stat -c %s "$photo")
  echo "== $name ($bytes bytes), $runs runs"
  echo "  first tile, ours (cold cache)  $(summary "$work/first")"
  echo "  vips dzsave (whole pyramid)    $(summary "$work/dz")"
  echo "  vips crop 512 x 512            $(summary "$work/crop")"
  echo "  fit view, ours (cold cache)    $(summary "$work/fit")"
  echo "  vips thumbnail 1000            $(summary "$work/thumb")"
  echo "  import, decode + pyramid       $(summary "$work/build")"
  echo "  first tile after that import   $(summary "$work/viewed")"
  echo "  bare decode                    $(summary "$work/decode")"
  echo "  later tiles (level 0, built)   $later"
done
