# Sourced by bench/e2e, bench/encoders and bench/colour: lumetra's x264 settings, as the player says them,
# the music to measure with and the sound cut from it, and timing a command with its peak memory.

# Sets X264_PRESET, X264_CRF, X264_PARAMS (the x264-params string), X264_GOP_SECONDS (the
# keyframe interval in seconds of frames) and X264_THREADS (the encoder's thread count on this
# machine) to what lumetra gives x264 for a picture of $2 (WxH), with any further arguments
# (--speed small, ...): lumetra says so itself with --verbose, so a benchmark cannot drift from
# what the player does. $1 is the lumetra program. Exits with a message when it cannot tell.
read_x264_settings() {
  local lumetra="$1" size="$2" scratch line
  shift 2
  scratch="$(mktemp -d "${TMPDIR:-/var/tmp}/lumetra-settings.XXXXXX")"
  ffmpeg -nostdin -hide_banner -loglevel error -f lavfi -i "sine=frequency=441:sample_rate=44100:duration=0.2" \
    -ac 2 "$scratch/s.wav"
  line=$("$lumetra" render "$scratch/s.wav" -o "$scratch/s.mp4" --size "$size" --quiet --verbose "$@" 2>&1 |
    grep ': H.264 by x264 at ')
  rm -rf "$scratch"
  local pattern='preset ([^,]+), crf ([^,]+), x264-params "([^"]*)", a key frame every ([0-9]+) s, ([0-9]+) threads$'
  [[ $line =~ $pattern ]] || {
    echo "bench: lumetra render --verbose did not say what x264 gets (${line:-nothing}); update read_x264_settings" \
      "in bench/common.sh" >&2
    exit 1
  }
  X264_PRESET="${BASH_REMATCH[1]}" X264_CRF="${BASH_REMATCH[2]}" X264_PARAMS="${BASH_REMATCH[3]}"
  X264_GOP_SECONDS="${BASH_REMATCH[4]}" X264_THREADS="${BASH_REMATCH[5]}"
}

# The x264 options of lumetra's encoder for ffmpeg, at $1 frames per second.
x264_options() {
  printf '%s\n' -c:v libx264 -preset "$X264_PRESET" -crf "$X264_CRF" \
    -g "$(($1 * X264_GOP_SECONDS))" -threads "$X264_THREADS" \
    -colorspace bt709 -color_primaries bt709 -color_trc bt709 -color_range tv
  [[ -z $X264_PARAMS ]] || printf '%s\n' -x264-params "$X264_PARAMS"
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

# ffmpeg without its banner, its questions and anything short of an error.
ff() { ffmpeg -nostdin -hide_banner -loglevel error "$@"; }

# Cuts the sound to measure with to DIR/sound.wav (stereo, 44.1 kHz), DURATION seconds of it:
# of INPUT from START (default 0) or, with no INPUT, of the default music from START (default
# 60 s). With LONG, also DIR/long.wav: LONG seconds of the whole of it, looped. When no music
# can be had, a generated stereo signal of those lengths. Sets `start` and `what` (which sound
# it is, for the benchmark's first line).
#   prepare_sound INPUT DURATION DIR [LONG]
prepare_sound() {
  local input="$1" duration="$2" dir="$3" long="${4:-}"
  if [[ -z "$input" ]]; then
    input="$(default_music)"
    start="${START:-60}"
  else
    start="${START:-0}"
  fi
  if [[ -n "$input" ]]; then
    what="$(basename "$input"), ${duration} s from ${start} s"
    ff -ss "$start" -t "$duration" -i "$input" -ac 2 -ar 44100 "$dir/sound.wav"
    if [[ -n "$long" ]]; then
      ff -i "$input" -ac 2 -ar 44100 "$dir/whole.wav"
      ff -stream_loop -1 -i "$dir/whole.wav" -t "$long" "$dir/long.wav"
      rm "$dir/whole.wav"
    fi
  else
    what="a generated stereo signal of ${duration} s (no music could be had)"
    local signal="0.7*sin(2*PI*(220+40*sin(0.3*t))*t)|0.7*sin(2*PI*(331+25*sin(0.2*t))*t+0.5*sin(3*t))"
    ff -f lavfi -i "aevalsrc=$signal:s=44100:d=$duration" -ac 2 "$dir/sound.wav"
    [[ -z "$long" ]] || ff -f lavfi -i "aevalsrc=$signal:s=44100:d=$long" -ac 2 "$dir/long.wav"
  fi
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
