# Sourced by bench/e2e and bench/encoders: lumetra's x264 settings, read from the one place
# where the player sets them (so a benchmark cannot drift from what the player does), the music
# to measure with, and timing a command with its peak memory.

# Sets X264_PRESET, X264_CRF, X264_PARAMS (the x264-params string), X264_GOP_SECONDS (the
# keyframe interval in seconds of frames) and X264_THREADS (the encoder's thread count on this
# machine) from host/output/video.cpp under $1 (the source tree). Exits with a message when the
# settings are no longer written there the way this reads them.
read_x264_settings() {
  local source="$1/host/output/video.cpp" settings
  settings=$(perl -0777 -ne '
    my ($p) = /"preset",\s*"([^"]+)"/ or die "the preset\n";
    my ($c) = /"crf",\s*"([^"]+)"/ or die "the crf\n";
    /"x264-params",\s*((?:"[^"]*"\s*)+),/ or die "the x264-params string\n";
    (my $x = $1) =~ s/"\s*"//g; $x =~ s/"//g;
    my ($g) = /gop_size\s*=\s*format\.fps\s*\*\s*(\d+)/ or die "the keyframe interval\n";
    my ($lo, $hi) = /thread_count\s*=.*?hardware_concurrency\(\),\s*(\d+)u,\s*(\d+)u\)/s or die "the thread count\n";
    print "$p $c $x $g $lo $hi\n";' "$source" 2>&1) || {
    echo "bench: cannot read ${settings%$'\n'} from $source; update read_x264_settings in bench/common.sh to match it" >&2
    exit 1
  }
  local lo hi cores
  read -r X264_PRESET X264_CRF X264_PARAMS X264_GOP_SECONDS lo hi <<<"$settings"
  cores=$(getconf _NPROCESSORS_ONLN)
  X264_THREADS=$((cores < lo ? lo : cores > hi ? hi : cores))
}

# The x264 options of lumetra's encoder for ffmpeg, at $1 frames per second.
x264_options() {
  printf '%s\n' -c:v libx264 -preset "$X264_PRESET" -crf "$X264_CRF" -x264-params "$X264_PARAMS" \
    -g "$(($1 * X264_GOP_SECONDS))" -threads "$X264_THREADS" \
    -colorspace bt709 -color_primaries bt709 -color_trc bt709 -color_range tv
}

# The music measured with by default: Frozen Bubble's (Debian's fb-music-high, a tracker module
# FFmpeg decodes with libopenmpt), installed when missing. Prints its path, or nothing when it
# cannot be had (the caller then generates a signal).
default_music() {
  local music=/usr/share/games/frozen-bubble/snd/frozen-mainzik-2p.xm
  if [[ ! -f "$music" ]]; then
    echo "bench: installing fb-music-high (music to measure with)" >&2
    local install='DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends fb-music-high'
    { bash -c "$install" || { apt-get update -q && bash -c "$install"; }; } >/dev/null 2>&1 || true
  fi
  [[ -f "$music" ]] && echo "$music"
  return 0
}

# Runs a command under /usr/bin/time -v, its standard output to /dev/null; prints "seconds
# peak_kB" (wall clock, largest resident set). A failing command ends the benchmark with its
# messages.
measure() {
  local log err
  log=$(mktemp) err=$(mktemp)
  if ! /usr/bin/time -v -o "$log" "$@" >/dev/null 2>"$err"; then
    echo "bench: this failed: $*" >&2
    cat "$err" >&2
    rm -f "$log" "$err"
    exit 1
  fi
  awk -F': ' '/Elapsed \(wall clock\)/ { n = split($2, a, ":"); s = 0; for (i = 1; i <= n; i++) s = s * 60 + a[i] }
              /Maximum resident set size/ { kb = $2 }
              END { printf "%.3f %d\n", s, kb }' "$log"
  rm -f "$log" "$err"
}

# The median of the numbers given.
median() { printf '%s\n' "$@" | sort -g | awk '{ v[NR] = $1 } END { print (NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2) }'; }
# The largest of the numbers given.
largest() { printf '%s\n' "$@" | sort -g | tail -1; }

need_time() {
  if [[ ! -x /usr/bin/time ]]; then
    echo "bench: installing time (for peak memory)" >&2
    DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends time >/dev/null
  fi
}
