#!/bin/sh
# The same-image mosaics S1-S3 against the JPEG work they prescribe, done by libjpeg-turbo's own
# single-threaded tools in the same run (the shared bench/codec_floor.py; needs the Debian
# package libjpeg-turbo-progs). Runs it REPEAT times on the corpus photo and prints every table,
# so that medians can be taken on a shared, noisy machine.
#
# Usage: bench/bench_codec_floor.sh [CLI] [REPEAT]
#   CLI     the command line program (default: build/release/src/cli/tesserine-cli)
#   REPEAT  how many times to run the whole table (default 3); each runs every case 5 times
# The corpus is made once in $CORPUS (default /tmp/bm/corpus) from Debian's mate-backgrounds.
set -eu
here=$(cd "$(dirname "$0")" && pwd)
root=$(dirname "$here")
shared=$(dirname "$root")/shared/bench
cli=${1:-$root/build/release/src/cli/tesserine-cli}
repeat=${2:-3}
corpus=${CORPUS:-/tmp/bm/corpus}
[ -f "$corpus/in4000.jpg" ] || /usr/bin/python3 "$shared/make_corpus.py" "$corpus" 500
i=1
while [ "$i" -le "$repeat" ]; do
  echo "run $i of $repeat (load: $(cut -d' ' -f1-3 /proc/loadavg))"
  /usr/bin/python3 "$shared/codec_floor.py" "$cli" "$corpus/in4000.jpg"
  i=$((i + 1))
done
