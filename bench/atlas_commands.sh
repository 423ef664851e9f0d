#!/bin/sh
# The atlas commands' figures with what they are read against, in one run:
#   - every tile (70) of a generated 4000 x 3000 board photo, PNG and JPEG, through the
#     region worker, beside ImageMagick's convert cutting the same tile from the same file
#     (scale, crop, PNG): per level the median time of a tile, the ratio, and each side's
#     peak resident memory;
#   - the first tile of an 8000 x 8000 photo at every level: time and peak memory;
#   - a display-scaling sample onto a run of 199 samples, beside python3 rewriting the same
#     run file (load, append, pretty text, flushed atomic replace);
#   - the backup of a 32-photo 64 MiB pack: time and peak memory.
# Installs ImageMagick when `convert` is not the real one (install-deps never does).
# Usage: bench/atlas_commands.sh [BUILD_DIR]   (default build/release)
set -eu
build=${1:-build/release}
driver=$(realpath "$build/bench/atlas_commands_driver")
if ! convert -version 2>/dev/null | grep -q ImageMagick; then
  apt-get install -y -q imagemagick >/dev/null
fi
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

now_ns() { date +%s%N; }
median() { sort -n | awk '{ v[NR] = $1 } END { if (NR % 2) print v[(NR + 1) / 2]; else printf "%.3f\n", (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
side() { echo $(( ($1 + (1 << $2) - 1) >> $2 )); }
# Peak resident memory of a command in MiB; its standard output goes to $work/out.
peak_mib() { /usr/bin/time -f %M -o "$work/rss" "$@" >"$work/out"; awk '{ printf "%.1f", $1 / 1024 }' "$work/rss"; }

echo "== tiles of a 4000 x 3000 photo: median ms per tile, ratio ours/convert, peak MiB"
for format in png jpeg; do
  "$driver" photo 4000 3000 "$format" "$work/board.$format"
  "$driver" store "$work/data" "board-$format" "$work/board.$format"
  for level in 0 1 2 3 4 5 6 7 8; do
    ours_mib=$(peak_mib "$driver" tiles "$work/data" "board-$format" "$level")
    ours_ms=$(median <"$work/out")
    tiles=$(wc -l <"$work/out")
    sw=$(side 4000 "$level"); sh=$(side 3000 "$level")
    : >"$work/theirs"
    theirs_mib=0
    y=0
    while [ "$y" -lt "$sh" ]; do
      x=0
      while [ "$x" -lt "$sw" ]; do
        tw=$(( sw - x < 512 ? sw - x : 512 )); th=$(( sh - y < 512 ? sh - y : 512 ))
        start=$(now_ns)
        if [ "$format" = jpeg ]; then
          # Lets libjpeg scale in the DCT as ours does.
          mib=$(peak_mib convert -define "jpeg:size=${sw}x${sh}" "$work/board.$format" -resize "${sw}x${sh}!" \
            -crop "${tw}x${th}+${x}+${y}" +repage "png:$work/tile.png")
        else
          mib=$(peak_mib convert "$work/board.$format" -resize "${sw}x${sh}!" \
            -crop "${tw}x${th}+${x}+${y}" +repage "png:$work/tile.png")
        fi
        end=$(now_ns)
        echo "$(( (end - start) / 1000 ))" | awk '{ printf "%.3f\n", $1 / 1000 }' >>"$work/theirs"
        theirs_mib=$(awk -v a="$theirs_mib" -v b="$mib" 'BEGIN { print (b > a) ? b : a }')
        x=$(( x + 512 ))
      done
      y=$(( y + 512 ))
    done
    theirs_ms=$(median <"$work/theirs")
    awk -v f="$format" -v l="$level" -v n="$tiles" -v a="$ours_ms" -v b="$theirs_ms" -v ma="$ours_mib" -v mb="$theirs_mib" \
      'BEGIN { printf "%-4s level %d: %2d tiles  ours %8.2f ms  convert %8.2f ms  ratio %.3f  peak ours %6.1f MiB  convert %7.1f MiB\n", f, l, n, a, b, a / b, ma, mb }'
  done
done

echo "== first tile of an 8000 x 8000 photo: ms, peak MiB"
for format in png jpeg; do
  "$driver" photo 8000 8000 "$format" "$work/big.$format"
  "$driver" store "$work/data" "big-$format" "$work/big.$format"
  for level in 0 1 2 3 4 5 6 7 8; do
    mib=$(peak_mib "$driver" tile "$work/data" "big-$format" "$level" 0 0)
    echo "$format level $level: $(cat "$work/out") ms, peak $mib MiB"
  done
done

echo "== display-scaling sample onto 199 samples"
ours=$("$driver" dpi "$work/dpi" 199)
run=$(ls "$work"/dpi/dpi-diagnostics/*.json)
start=$(now_ns)
python3 - "$run" <<'PY'
import json, os, sys
path = sys.argv[1]
with open(path, encoding="utf-8") as f:
    run = json.load(f)
run["samples"].append(dict(run["samples"][-1]))
text = json.dumps(run, indent=2, sort_keys=True, ensure_ascii=False)
tmp = path + ".partial"
with open(tmp, "w", encoding="utf-8") as f:
    f.write(text)
    f.flush()
    os.fsync(f.fileno())
os.replace(tmp, path)
folder = os.open(os.path.dirname(path), os.O_RDONLY)
os.fsync(folder)
os.close(folder)
PY
end=$(now_ns)
theirs=$(echo "$(( (end - start) / 1000 ))" | awk '{ printf "%.3f", $1 / 1000 }')
awk -v a="$ours" -v b="$theirs" 'BEGIN { printf "sample: ours %.2f ms, python3 rewrite %.2f ms, ratio %.2f\n", a, b, a / b }'

echo "== backup of a 32-photo 64 MiB pack"
mib=$(peak_mib "$driver" backup "$work/backup" 32 64)
echo "backup: $(cut -d' ' -f1 "$work/out") ms for $(cut -d' ' -f2 "$work/out") bytes, peak $mib MiB (the document built in memory included)"
