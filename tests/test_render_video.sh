#!/usr/bin/env bash
# render-video from the outside: small clips made here with ffmpeg, run
# through the launcher, and held against preview.exe's image-sequence path,
# the input's own sound, and a folder left as it was found. The failure rows
# and the interruptions run twice: with a display, and without one in a copy
# of the prefix whose server never had one (under Wine the display belongs
# to the prefix's server, not to the program started).
# usage: test_render_video.sh BUILD_DIR
set -uo pipefail
build=$(cd "${1:?usage: test_render_video.sh BUILD_DIR}" && pwd)
launcher="$build/bin/render-video"
# The failure rows change PATH, so the interpreter is named by its own file
# (not a shim that looks for it on PATH).
python=$(python3 -c 'import sys; print(sys.executable)')
preview="$build/bin/preview.exe"
export WINEPREFIX=${WINEPREFIX:-$build/wineprefix} WINEDEBUG=-all
work=$(mktemp -d "${TMPDIR:-/tmp}/test_render_video.XXXXXX")
headless=$work/prefix-without-display
cleanup() {
    [ -d "$headless" ] && WINEPREFIX=$headless wineserver -k 2>/dev/null
    mountpoint -q "$work/small" 2>/dev/null && umount "$work/small"
    rm -rf "$work"
}
trap cleanup EXIT
cd "$work" || exit 1
cp -a "$WINEPREFIX" "$headless" || exit 1
# One server for every run without a display, started without one.
env -u DISPLAY -u WAYLAND_DISPLAY WINEPREFIX="$headless" wineserver -p || exit 1
# How a run is started: with the display this test has, or with none at all.
with_display() { "$@"; }
without_display() { env -u DISPLAY -u WAYLAND_DISPLAY WINEPREFIX="$headless" "$@"; }

failed=0
pass() { printf 'ok      %s\n' "$1"; }
fail() { printf 'FAILED  %s: %s\n' "$1" "$2"; failed=1; }

# ---- clips ----
# 25 fps, losslessly stored BGRA with FLAC sound: decoded frames are exactly
# the frames made, so any difference is the launcher's.
ffmpeg -v error -f lavfi -i testsrc2=size=96x64:rate=25:duration=0.48 -f lavfi -i sine=sample_rate=48000:duration=0.48 \
    -c:v ffv1 -pix_fmt bgra -c:a flac lossless.mkv || exit 1
# NTSC rate, H.264 with AAC sound and a text subtitle, as a camera or editor writes it.
printf '1\n00:00:00,000 --> 00:00:00,400\nhello\n' >subtitle.srt
ffmpeg -v error -f lavfi -i testsrc2=size=96x64:rate=30000/1001:duration=0.8 -f lavfi -i sine=sample_rate=48000:duration=0.8 \
    -i subtitle.srt -map 0 -map 1 -map 2 -c:v libx264 -pix_fmt yuv420p -c:a aac -c:s mov_text ntsc.mp4 || exit 1
# 0.9 MB frames: a 16 MB cache holds about 18 of the 50 the trail reaches back.
ffmpeg -v error -f lavfi -i testsrc2=size=640x360:rate=25:duration=2.4 -c:v ffv1 -pix_fmt bgra far.mkv || exit 1
# Long enough to be interrupted halfway (3000 frames: tens of seconds).
ffmpeg -v error -f lavfi -i testsrc2=size=640x360:rate=25:duration=120 -f lavfi -i sine=duration=120 \
    -c:v libx264 -preset ultrafast -c:a aac long.mp4 || exit 1

# Uneven timing as phones, screen recorders and edits make it: 24 then 30
# frames a second (nominal 120, an average no clock takes), the same in
# Matroska (nominal and average both 29759/1093), and 30 with frames dropped.
ffmpeg -v error -f lavfi -i testsrc2=size=96x64:rate=24:duration=1 -f lavfi -i testsrc2=size=96x64:rate=30:duration=1 \
    -filter_complex '[0][1]concat=n=2:v=1' -fps_mode vfr -c:v libx264 -pix_fmt yuv420p vfr-24-30.mp4 || exit 1
ffmpeg -v error -i vfr-24-30.mp4 -c copy vfr-24-30.mkv || exit 1
ffmpeg -v error -f lavfi -i testsrc2=size=96x64:rate=30:duration=2 -vf "select='not(eq(mod(n\,7)\,3))'" \
    -fps_mode vfr -c:v libx264 -pix_fmt yuv420p vfr-drops.mp4 || exit 1
# An odd size, which 4:2:0 cannot hold: both sides, and the width alone.
ffmpeg -v error -f lavfi -i testsrc2=size=96x64:rate=25:duration=0.4 -vf scale=97:65 -c:v ffv1 -pix_fmt bgr0 odd.mkv || exit 1
ffmpeg -v error -f lavfi -i testsrc2=size=96x64:rate=25:duration=0.4 -vf scale=97:64 -c:v ffv1 -pix_fmt bgr0 odd-width.mkv || exit 1
# RGBA frames whose alpha runs from 0 at the left to 252 at the right.
mkdir rgba
ffmpeg -v error -f lavfi -i "testsrc2=size=64x48:rate=25:duration=0.4,format=rgba,geq=r='r(X,Y)':g='g(X,Y)':b='b(X,Y)':a='4*X'" \
    -start_number 1 rgba/%04d.png || exit 1
# Two languages of sound.
ffmpeg -v error -f lavfi -i testsrc2=size=96x64:rate=25:duration=0.4 -f lavfi -i sine=frequency=440:duration=0.4 \
    -f lavfi -i sine=frequency=660:duration=0.4 -map 0 -map 1 -map 2 -c:v libx264 -c:a aac \
    -metadata:s:a:0 language=eng -metadata:s:a:1 language=fra languages.mp4 || exit 1
# Files cut in half: Matroska tells its length in its header, a faststart
# mp4 its frame count (120).
ffmpeg -v error -f lavfi -i testsrc2=size=96x64:rate=30:duration=4 -c:v libx264 -pix_fmt yuv420p -movflags +faststart full.mp4 &&
    ffmpeg -v error -i full.mp4 -c copy full.mkv || exit 1
for kind in mp4 mkv; do head -c $(($(stat -c %s full.$kind) / 2)) full.$kind >half.$kind; done
# A few percent short of the duration its header states: 112 or so of 120.
head -c $(($(stat -c %s full.mkv) * 93 / 100)) full.mkv >nearly.mkv
# Numbered frames 0001 to 0010 without 0005.
mkdir gap
ffmpeg -v error -f lavfi -i testsrc2=size=64x48:rate=25:duration=0.4 -start_number 1 gap/%04d.png && rm gap/0005.png || exit 1

cp "$build/bin/Lindqvar.prm" "$build/bin/Oskeret.prm" .

# Hashes of each frame's colours, one a line; input options may come first.
frame_hashes() {
    ffmpeg -nostdin -v error "${@:1:$#-1}" -i "${!#}" -map 0:v -pix_fmt rgb24 -f framemd5 - | grep -v '^#' | awk -F, '{ print $NF }'
}
probe() { ffprobe -v error -select_streams "$2" -show_entries "$3" -of csv=p=0 "$1" | head -n 1; }
# Hashes of each packet's data, one a line.
packet_hashes() { ffmpeg -nostdin -v error -i "$1" -map "$2" -c copy -f framemd5 - | grep -v '^#' | awk -F', *' '{ print $6 }'; }

# The same filter over the same frames through the image-sequence path.
reference() {
    local input=$1 dir=$2 rate=$3 arg
    shift 3
    local args=()
    for arg in "$@"; do
        case $arg in --*=*) args+=("${arg%%=*}" "${arg#*=}") ;; *) args+=("$arg") ;; esac
    done
    set -- "${args[@]}"
    mkdir -p "$dir/in"
    ffmpeg -nostdin -v error -i "$input" -map 0:v -pix_fmt rgba -start_number 0 "$dir/in/%04d.png" &&
        wine "$preview" "$@" --input "$dir/in/%04d.png" --rate "$rate" --out "$dir/out" </dev/null >"$dir/log" 2>&1
}

# ---- pixel for pixel against the image-sequence path ----
# name | how the launcher runs | input | rate | filter and options
while IFS='|' read -r name how input rate options; do
    read -ra args <<<"$options"
    if ! reference "$input" "ref-$name" "$rate" "${args[@]}"; then
        fail "$name" "image-sequence reference failed: $(tail -n 1 "ref-$name/log")"
        continue
    fi
    if ! "$how" "$launcher" "${args[0]}" "$input" "out-$name.mkv" "${args[@]:1}" -- -c:v ffv1 -pix_fmt bgra </dev/null 2>"err-$name"; then
        fail "$name" "render-video failed: $(tail -n 1 "err-$name")"
        continue
    fi
    got=$(frame_hashes "out-$name.mkv") expected=$(frame_hashes "ref-$name/out/%04d.png")
    if [ -z "$expected" ] || [ "$got" != "$expected" ]; then
        fail "$name" "frames differ from the image-sequence path ($(wc -l <<<"$got") against $(wc -l <<<"$expected"); first differing: $(diff <(echo "$got") <(echo "$expected") | head -n 2 | tr '\n' ' '))"
    else
        pass "$name: $(wc -l <<<"$got") frames equal the image-sequence path"
    fi
done <<'EOF'
lindqvar-defaults|with_display|lossless.mkv|25|Lindqvar.prm
lindqvar-defaults-without-a-display|without_display|lossless.mkv|25|Lindqvar.prm
lindqvar-short-trail|with_display|lossless.mkv|25|Lindqvar.prm --set=interval=1 --set count=3 --set=startLevel=60
oskeret-fields|with_display|lossless.mkv|25|Oskeret.prm --set interval=3 --fields
h264-ntsc-input|with_display|ntsc.mp4|30000/1001|Lindqvar.prm --set interval=2
far-reach-beyond-the-cache|with_display|far.mkv|25|Lindqvar.prm --set interval=2 --set count=25 --set startLevel=50 --set endLevel=50 --cache 16
EOF

# The renderer's summary counts the frames that passed, not the room made
# for a reach: 12 frames, with a reach of 65025 frames behind them.
"$launcher" Lindqvar.prm lossless.mkv reach.mkv --set count=255 --set interval=255 </dev/null 2>err-reach
if grep -q 'kept 12 input frames in memory$' err-reach; then
    pass "the summary counts the 12 frames kept, not the room for the reach"
else
    fail "summary-counts-frames" "$(grep kept err-reach || tail -n 1 err-reach)"
fi

# ---- numbered images: from their lowest number, at the rate preview.exe reads ----
# The same frames through preview.exe's image-sequence path, which starts
# at the lowest number there, with the same --rate; the output's rate and
# the time base the filter got are one rule's.
# name | first number | --rate (empty: the default) | the output's rate | the filter's time base
while IFS='|' read -r name first rate out_rate time_base; do
    mkdir "seq-$name"
    ffmpeg -nostdin -v error -i lossless.mkv -map 0:v -pix_fmt rgba -start_number "$first" "seq-$name/%04d.png"
    rate_args=()
    [ -n "$rate" ] && rate_args=(--rate "$rate")
    wine "$preview" Lindqvar.prm --set interval=1 --input "seq-$name/%04d.png" "${rate_args[@]}" --out "ref-seq-$name" \
        </dev/null >"ref-seq-$name.log" 2>&1
    if ! "$launcher" Lindqvar.prm "seq-$name/%04d.png" "seq-$name.mkv" "${rate_args[@]}" --set interval=1 \
            -- -c:v ffv1 -pix_fmt bgra </dev/null 2>"err-seq-$name"; then
        fail "$name" "render-video failed: $(tail -n 1 "err-seq-$name")"
        continue
    fi
    # preview.exe numbers its frames as the input's.
    got=$(frame_hashes "seq-$name.mkv") expected=$(frame_hashes -start_number "$first" "ref-seq-$name/%04d.png")
    got_rate=$(probe "seq-$name.mkv" v:0 stream=r_frame_rate)
    if [ -z "$expected" ] || [ "$got" != "$expected" ]; then
        fail "$name" "frames differ from the image-sequence path ($(wc -l <<<"$got") against $(wc -l <<<"$expected"))"
    elif [ "$got_rate" != "$out_rate" ]; then
        fail "$name" "the output runs at $got_rate, not $out_rate"
    elif ! grep -q "($time_base)" "err-seq-$name"; then
        fail "$name" "the filter did not get $time_base: $(head -n 1 "err-seq-$name")"
    else
        pass "$name: 12 frames from $first equal the image-sequence path, at $out_rate ($time_base)"
    fi
done <<'EOF'
from-0100|100||25/1|time scale 600, frame duration 24
from-9988-at-59.9|9988|59.9|599/10|time scale 599, frame duration 10
from-0-at-99.9|0|99.9|999/10|time scale 999, frame duration 10
ntsc-decimal-23.976|1|23.976|24000/1001|time scale 24000, frame duration 1001
editor-rate-29.97|5|29.97|2997/100|time scale 2997, frame duration 100
EOF

# ---- what the output keeps of the input ----
# name | input | output | options | video frames | sound codec | subtitle codec | a line said
while IFS='|' read -r name input output options frames audio subtitle said; do
    read -ra args <<<"$options"
    if ! "$launcher" Oskeret.prm "$input" "$output" "${args[@]}" -- -preset ultrafast </dev/null 2>"err-$name"; then
        fail "$name" "render-video failed: $(tail -n 1 "err-$name")"
        continue
    fi
    problems=()
    in_rate=$(probe "$input" v:0 stream=r_frame_rate) out_rate=$(probe "$output" v:0 stream=r_frame_rate)
    [ "$out_rate" = "$in_rate" ] || problems+=("rate $out_rate, not $in_rate")
    got_frames=$(ffprobe -v error -select_streams v:0 -count_packets -show_entries stream=nb_read_packets -of csv=p=0 "$output")
    [ "$got_frames" = "$frames" ] || problems+=("$got_frames frames, not $frames")
    got_audio=$(probe "$output" a:0 stream=codec_name)
    [ "$got_audio" = "$audio" ] || problems+=("sound ${got_audio:-missing}, not $audio")
    # The sound lasts as long as the frames, within two sound packets (a
    # container may start the encoder's priming packet at 0 rather than before).
    video_end=$(awk -v f="$got_frames" -v r="$out_rate" 'BEGIN { split(r, p, "/"); print f * p[2] / p[1] }')
    read -r audio_end audio_packet < <(ffprobe -v error -select_streams a:0 -show_entries packet=pts_time,duration_time \
        -of csv=p=0 "$output" | awk -F, '$1 != "" { end = $1 + $2; if ($2 > d) d = $2 } END { print end, d }')
    awk -v a="${audio_end:-0}" -v v="$video_end" -v d="${audio_packet:-0}" 'BEGIN { exit !(a - v <= 2 * d && v - a <= 2 * d) }' ||
        problems+=("sound ends at ${audio_end:-?} s, frames at $video_end s")
    if [ "$got_audio" = "$(probe "$input" a:0 stream=codec_name)" ]; then
        # Copied unchanged: the output's sound packets are the input's first ones.
        expected_packets=$(packet_hashes "$input" 0:a:0 | head -n "$(packet_hashes "$output" 0:a:0 | wc -l)")
        [ "$(packet_hashes "$output" 0:a:0)" = "$expected_packets" ] || problems+=("sound packets changed")
    fi
    got_subtitle=$(probe "$output" s:0 stream=codec_name)
    [ "$got_subtitle" = "$subtitle" ] || problems+=("subtitles ${got_subtitle:-missing}, not ${subtitle:-none}")
    if [ -n "$said" ]; then grep -q "$said" "err-$name" || problems+=("no line saying '$said'"); fi
    if [ ${#problems[@]} -gt 0 ]; then
        fail "$name" "$(IFS=';'; echo "${problems[*]}")"
    else
        pass "$name"
    fi
done <<'EOF'
mp4-to-mp4-copies-sound-and-subtitles|ntsc.mp4|keeps.mp4||24|aac|mov_text|
first-frames-cut-sound-too|ntsc.mp4|cut.mp4|--frames 10|10|aac|mov_text|
mkv-flac-to-mkv-unchanged|lossless.mkv|keeps.mkv||12|flac||
mkv-flac-to-mp4-as-alac|lossless.mkv|alac.mp4||12|alac||encoded losslessly as ALAC
mp4-subtitles-to-mkv-as-subrip|ntsc.mp4|subrip.mkv||24|aac|subrip|written as SubRip
url-input-passed-on|file:ntsc.mp4|url.mp4||24|aac|mov_text|
EOF

# ---- real footage: uneven timing, odd sizes, alpha, languages, a cut file ----
# Alpha of the first frame (a hold point, so the input's own) as gray bytes.
alpha_of() { ffmpeg -nostdin -v error -i "$1" -frames:v 1 -vf format=rgba,alphaextract -f rawvideo -pix_fmt gray -; }
# The largest difference between two files' bytes (none if their lengths differ).
largest_difference() {
    "$python" -c 'import sys; a, b = (open(f, "rb").read() for f in sys.argv[1:]); print(max(abs(x - y) for x, y in zip(a, b)) if a and len(a) == len(b) else "none")' "$1" "$2"
}
# name | input | output | options | video: codec pix_fmt WxH | frames | rate | sound languages | alpha kept | a line said
footage_rows='
variable-24-then-30-mp4|vfr-24-30.mp4|vfr-mp4.mp4||h264 yuv420p 96x64|59|30000/1001|||made constant at 30000/1001 fps
variable-24-then-30-mkv|vfr-24-30.mkv|vfr-mkv.mkv||h264 yuv420p 96x64|60|30000/1001|||made constant at 30000/1001 fps
variable-frames-dropped|vfr-drops.mp4|vfr-drops-out.mp4||h264 yuv420p 96x64|59|30/1|||made constant at its nominal 30 fps
odd-size-mp4-as-4:4:4|odd.mkv|odd.mp4||h264 yuv444p 97x65|10|25/1|||encoded 4:4:4
odd-size-mkv-as-4:4:4|odd.mkv|odd-out.mkv||h264 yuv444p 97x65|10|25/1|||encoded 4:4:4
odd-width-only-as-4:4:4|odd-width.mkv|odd-width.mp4||h264 yuv444p 97x64|10|25/1|||97x64 has an odd side
alpha-into-mov-as-prores-4444|rgba/%04d.png|alpha.mov||prores yuva444p12le 64x48|10|25/1||2|keeps it as ProRes 4444
alpha-into-mkv-as-ffv1|rgba/%04d.png|alpha.mkv||ffv1 bgra 64x48|10|25/1||0|keeps it as lossless FFV1
alpha-into-mp4-dropped-with-a-line|rgba/%04d.png|alpha.mp4||h264 yuv420p 64x48|10|25/1|||it is dropped
every-sound-track-kept|languages.mp4|languages-out.mp4||h264 yuv420p 96x64|10|25/1|eng,fra||
cut-file-kept-when-allowed|half.mkv|half-kept.mkv|--allow-short|h264 yuv420p 96x64|54|30/1|||ended after 54 of the 120 frames
'
run_footage_rows() {
    local how=$1 name input output options video frames rate languages alpha said
    while IFS='|' read -r name input output options video frames rate languages alpha said; do
        [ -n "$name" ] || continue
        name="$name ($how)" output="${how}-$output"
        read -ra args <<<"$options"
        if ! "$how" "$launcher" Oskeret.prm "$input" "$output" "${args[@]}" -- -preset ultrafast </dev/null 2>"err-$name"; then
            fail "$name" "render-video failed: $(tail -n 1 "err-$name")"
            continue
        fi
        problems=()
        got_video=$(ffprobe -v error -select_streams v:0 -show_entries stream=codec_name,pix_fmt,width,height \
            -of default=nw=1:nk=1 "$output" | paste -sd' ' | awk '{ print $1, $4, $2 "x" $3 }')
        [ "$got_video" = "$video" ] || problems+=("video $got_video, not $video")
        got_frames=$(ffprobe -v error -select_streams v:0 -count_packets -show_entries stream=nb_read_packets -of csv=p=0 "$output")
        [ "$got_frames" = "$frames" ] || problems+=("$got_frames frames, not $frames")
        got_rate=$(probe "$output" v:0 stream=r_frame_rate)
        [ "$got_rate" = "$rate" ] || problems+=("rate $got_rate, not $rate")
        got_languages=$(ffprobe -v error -select_streams a -show_entries stream_tags=language -of csv=p=0 "$output" | paste -sd,)
        [ "$got_languages" = "$languages" ] || problems+=("sound tracks '${got_languages}', not '$languages'")
        if [ -n "$alpha" ]; then
            alpha_of "${input/\%04d/0001}" >"alpha-in-$name" && alpha_of "$output" >"alpha-out-$name"
            difference=$(largest_difference "alpha-in-$name" "alpha-out-$name")
            [ "$difference" != none ] && [ "$difference" -le "$alpha" ] || problems+=("alpha differs by $difference, more than $alpha")
        fi
        if [ -n "$said" ]; then grep -q "$said" "err-$name" || problems+=("no line saying '$said'"); fi
        if [ ${#problems[@]} -gt 0 ]; then
            fail "$name" "$(IFS=';'; echo "${problems[*]}")"
        else
            pass "$name${said:+: $said}${languages:+: $languages}"
        fi
    done <<<"$footage_rows"
}
run_footage_rows with_display
run_footage_rows without_display

# The NTSC rate reaches the filter as the exact rational: preview.exe's
# header line tells the time base it gives the filter.
if grep -q 'time scale 30000, frame duration 1001' err-mp4-to-mp4-copies-sound-and-subtitles; then
    pass "30000/1001 input reaches preview.exe as 30000/1001"
else
    fail "ntsc-rate" "the renderer's header does not say 30000/1001: $(cat err-mp4-to-mp4-copies-sound-and-subtitles)"
fi

# ---- H.264 colours: converted beside the encoder as within it ----
# By default the conversion to yuv420p runs in a process of its own; naming
# the pixel format keeps it inside the encoder. Both must give the same
# frames, also for an input tagged BT.709, whose matrix both must use.
ffmpeg -nostdin -v error -f lavfi -i testsrc2=size=96x64:rate=25:duration=0.4 -pix_fmt yuv420p \
    -colorspace bt709 -color_primaries bt709 -color_trc bt709 -c:v libx264 bt709.mp4
for input in ntsc.mp4 bt709.mp4; do
    "$launcher" Oskeret.prm "$input" "apart-$input" -- -preset ultrafast -threads 1 </dev/null 2>/dev/null &&
        "$launcher" Oskeret.prm "$input" "within-$input" -- -preset ultrafast -threads 1 -pix_fmt yuv420p </dev/null 2>/dev/null
    apart=$(frame_hashes "apart-$input") within=$(frame_hashes "within-$input")
    if [ -z "$apart" ] || [ "$apart" != "$within" ]; then
        fail "conversion-apart-$input" "frames differ from the conversion within the encoder"
    elif [ "$input" = bt709.mp4 ] && [ "$(probe "apart-$input" v:0 stream=color_space)" != bt709 ]; then
        fail "conversion-apart-$input" "the output is not tagged BT.709"
    else
        pass "conversion beside the encoder equals the one within it ($input)"
    fi
done

# ---- the progress bar: on a terminal only, updated in place ----
script -qec "'$launcher' Oskeret.prm ntsc.mp4 bar.mp4 -- -preset ultrafast" /dev/null </dev/null >terminal.log 2>&1
if ! grep -q $'\r\[#*\.*\] *[0-9]*/24 frames *[0-9.]* fps *[0-9]*:[0-9][0-9] left' terminal.log; then
    fail "progress-bar" "no bar on a terminal: $(tr '\r' '\n' <terminal.log)"
elif grep -q $'\r' err-mp4-to-mp4-copies-sound-and-subtitles; then
    fail "progress-bar" "a bar where stderr is a file"
else
    pass "progress bar on a terminal only"
fi

# ---- numbered PNG frames out ----
mkdir png-out
if "$launcher" Oskeret.prm lossless.mkv 'png-out/f%03d.png' 2>err-png && [ -f png-out/f000.png ] && [ -f png-out/f011.png ] &&
   [ ! -e png-out/f012.png ] && [ "$(ls -A png-out | wc -l)" -eq 12 ]; then
    pass "PNG pattern: frames f000 to f011 and nothing else"
else
    fail "png-pattern" "$(ls -A png-out | tr '\n' ' ') $(tail -n 1 err-png)"
fi

# ---- failures: one line, non-zero, the folder left as it was ----
printf 'not a video at all' >junk.mp4
printf 'not a library at all' >text.prm
ffmpeg -v error -f lavfi -i sine=duration=0.5 -c:a flac sound-only.flac
mkdir sub existing
printf 'keep me' >existing/out.mp4
touch existing/f0000.png 'existing/g+[1]0000.png'
mkdir logs small
# A full disk: a filesystem of 64 KB (the test runs as root, as the build does).
mount -t tmpfs -o size=64k tmpfs small || echo "note: no small filesystem could be mounted; the full-disk rows fail"
mkdir small/p
# What the folder holds: names, sizes and times of files, names of folders.
listing() { find . -path ./logs -prune -o -path ./prefix-without-display -prune -o -type d -printf '%p/\n' -o -printf '%p %s %T@\n' | sort | md5sum; }
# name | environment | arguments | exit code | stderr line
failure_rows='
ffmpeg-missing|PATH=/nonexistent|Oskeret.prm ntsc.mp4 x.mp4|1|^render-video: ffmpeg is not installed: install it with '"'"'sudo apt-get install ffmpeg'"'"'$
input-missing||Oskeret.prm nothing.mp4 x.mp4|1|^render-video: cannot read nothing.mp4: no such file$
input-unreadable||Oskeret.prm junk.mp4 x.mp4|1|^render-video: cannot read junk.mp4: Invalid data found when processing input$
url-unreachable||Oskeret.prm http://127.0.0.1:9/clip.mp4 x.mp4|1|^render-video: cannot read http://127.0.0.1:9/clip.mp4: Connection refused$
no-video-stream||Oskeret.prm sound-only.flac x.mp4|1|^render-video: sound-only.flac has no video stream$
sequence-with-a-gap||Oskeret.prm "gap/%04d.png" x.mp4|1|^render-video: gap/0005.png: frame missing \(gap/0006.png exists\)$
cut-matroska||Oskeret.prm half.mkv x.mp4|1|^render-video: half.mkv ended after 54 of the 120 frames its duration promises \(File ended prematurely\): nothing written; give --allow-short to keep what came$
nearly-all-frames||Oskeret.prm nearly.mkv x.mp4|1|^render-video: nearly.mkv ended after 1[01][0-9] of the 120 frames its duration promises .*: nothing written; give --allow-short to keep what came$
cut-faststart-mp4||Oskeret.prm half.mp4 x.mp4|1|^render-video: half.mp4 ended after [0-9]+ of the 120 frames its header promises .*: nothing written; give --allow-short to keep what came$
frames-beyond-the-input||Oskeret.prm ntsc.mp4 x.mp4 --frames 500|1|^render-video: ntsc.mp4 ended after 24 frames, before the 500 --frames asks for: nothing written; give --allow-short to keep what came$
output-folder-missing||Oskeret.prm ntsc.mp4 no/such/folder/x.mp4|1|^render-video: cannot write no/such/folder/x.mp4: the folder no/such/folder does not exist$
output-folder-not-writable||Oskeret.prm ntsc.mp4 /proc/x.mp4|1|^render-video: cannot write /proc/x.mp4: 
output-exists||Oskeret.prm ntsc.mp4 existing/out.mp4|1|^render-video: existing/out.mp4 exists: give -y to overwrite it$
output-is-the-input||Oskeret.prm ntsc.mp4 sub/../ntsc.mp4 -y|1|^render-video: sub/../ntsc.mp4 is the input: write the result to another name$
output-is-the-input-pattern||Oskeret.prm "png-out/f%03d.png" "./png-out/f%03d.png" -y|1|^render-video: ./png-out/f%03d.png is the input: write the frames elsewhere$
pattern-frames-exist||Oskeret.prm ntsc.mp4 "existing/f%04d.png"|1|^render-video: frames of existing/f%04d.png exist already \(such as existing/f0000.png\): give -y to overwrite them$
pattern-frames-exist-named-with-signs||Oskeret.prm ntsc.mp4 "existing/g+[1]%04d.png"|1|^render-video: frames of existing/g\+\[1\]%04d.png exist already \(such as existing/g\+\[1\]0000.png\): give -y to overwrite them$
disk-full-video||Oskeret.prm far.mkv small/out.mkv -- -c:v ffv1|1|^render-video: no space left on [^ ]*small writing small/out.mkv$
disk-full-frames||Oskeret.prm far.mkv "small/p/%04d.png"|1|^render-video: no space left on [^ ]*small writing small/p/%04d.png$
output-format-unknown||Oskeret.prm ntsc.mp4 x.xyz|2|^render-video: x.xyz: choose the format by the name: .mp4, .m4v, .mov, .mkv or a numbered %04d.png \(render-video --help tells how to use it\)$
filter-missing||Nothing.prm ntsc.mp4 x.mp4|1|^render-video: Nothing.prm: no such filter file$
filter-not-a-library||text.prm ntsc.mp4 x.mp4|1|^render-video: preview: text.prm: not a Windows library
frames-out-of-range||Oskeret.prm ntsc.mp4 x.mp4 --frames 0|2|^render-video: --frames 0: not a number of frames from 1 to 1000000
rate-for-a-video||Oskeret.prm ntsc.mp4 x.mp4 --rate 25|2|^render-video: --rate is for numbered images; a video keeps its own rate
rate-not-a-rate||Oskeret.prm "gap/%04d.png" x.mp4 --frames 4 --rate 2x5|2|^render-video: --rate 2x5: not a frame rate such as
rate-too-fine||Oskeret.prm "gap/%04d.png" x.mp4 --frames 4 --rate 115000/3991|2|^render-video: --rate 115000/3991: too fine for the host.s clock
unknown-option||Oskeret.prm ntsc.mp4 x.mp4 --colour red|2|^render-video: unknown option --colour
too-few-arguments||Oskeret.prm ntsc.mp4|2|^render-video: needs FILTER INPUT OUTPUT \(FILTER: a .prm, or a name such as lindqvar\)
filter-name-unknown||nosuch ntsc.mp4 x.mp4|1|^render-video: nosuch: no such filter: no nosuch.so in FREI0R_PATH
fields-by-name||oskeret ntsc.mp4 x.mp4 --fields|2|^render-video: --fields: the native oskeret renders whole frames only; give Oskeret.prm for field rendering
dialog-by-name||lindqvar ntsc.mp4 x.mp4 --dialog|2|^render-video: --dialog: the native lindqvar has no settings dialog
by-name-refuses-a-setting||oskeret ntsc.mp4 setting.mp4 --set nosuch=1|1|^render-video: --set nosuch: Oskeret has no such value \(it has interval\)$
by-name-setting-not-a-number||oskeret ntsc.mp4 setting.mp4 --set interval=abc|1|^render-video: --set interval=abc: not a whole number$
filter-refuses-a-setting||Oskeret.prm ntsc.mp4 setting.mp4 --set nosuch=1|1|^render-video: preview: --set nosuch: Oskeret has no such value
setting-not-a-number||Oskeret.prm ntsc.mp4 setting.mp4 --set interval=abc|1|^render-video: preview: --set interval=abc: not a whole number$
dialog-without-a-display|-u DISPLAY|Oskeret.prm ntsc.mp4 dialog.mp4 --dialog|1|^render-video: --dialog shows the settings dialog, which needs a display: \$DISPLAY is not set$
encoder-refuses-an-option||Oskeret.prm ntsc.mp4 codec.mp4 -- -c:v nosuchcodec|1|^render-video: cannot write codec.mp4: .*nosuchcodec
'
run_failure_rows() {
    local how=$1 name environment arguments code message before after status lines
    while IFS='|' read -r name environment arguments code message; do
        [ -n "$name" ] || continue
        name="$name ($how)"
        eval "args=($arguments)"
        read -ra environment <<<"$environment"
        before=$(listing)
        "$how" env "${environment[@]}" "$python" "$launcher" "${args[@]}" </dev/null >"logs/out-$name" 2>"logs/err-$name"
        status=$?
        after=$(listing)
        lines=$(wc -l <"logs/err-$name")
        if [ $status -ne "$code" ]; then
            fail "$name" "exit $status, not $code: $(cat "logs/err-$name")"
        elif [ "$lines" -ne 1 ] || ! grep -Eq "$message" "logs/err-$name"; then
            fail "$name" "stderr is not the one line /$message/: $(cat "logs/err-$name")"
        elif [ -s "logs/out-$name" ]; then
            fail "$name" "wrote to stdout: $(cat "logs/out-$name")"
        elif [ "$before" != "$after" ]; then
            fail "$name" "the folder changed"
        else
            pass "$name: $(cat "logs/err-$name")"
        fi
        # A row that wrongly wrote its output must not decide the next rows.
        [ -e x.mp4 ] && [ "$name" != "output-exists ($how)" ] && rm -f x.mp4
    done <<<"$failure_rows"
}
run_failure_rows with_display
run_failure_rows without_display
[ "$(cat existing/out.mp4)" = "keep me" ] || fail "output-exists" "the existing output was changed"

# ---- help states every option, and the filters' settings as preview.exe tells them ----
help=$("$launcher" --help)
for option in --set --dialog --fields --frames --cache --rate --allow-short -y --overwrite --help -- 'CRF 18' yuv420p \
    faststart mov_text; do
    grep -qe "$option" <<<"$help" || fail "help" "does not mention $option"
done
settings=$(sed -n '/^Filter settings/,/^$/p' <<<"$help")
their_settings=$(wine "$preview" --help </dev/null 2>/dev/null | tr -d '\r' | sed -n '/^Filter settings/,/^$/p')
if [ -z "$settings" ] || [ "$settings" != "$their_settings" ]; then
    fail "help" "the filters' settings are not preview.exe's: $settings"
else
    pass "help: every option, and the filters' settings from preview.exe"
fi

# ---- a file that appears while the run works is never overwritten ----
# The run is well under way (its temporary name is there) when a file of the
# user's takes one of the names it is about to write.
# name | output | the name that appears
while IFS='|' read -r name output appears; do
    mkdir "appear-$name"
    "$launcher" Oskeret.prm long.mp4 "appear-$name/$output" --frames 100 -- -preset ultrafast </dev/null \
        2>"err-appear-$name" &
    pid=$!
    for _ in $(seq 600); do
        ls -A "appear-$name" | grep -q '^\.' && break
        sleep 0.05
    done
    printf 'mine' >"appear-$name/$appears"
    wait "$pid"
    status=$?
    left=$(ls -A "appear-$name" | tr '\n' ' ')
    if [ $status -ne 1 ]; then
        fail "appear-$name" "exit $status, not 1: $(cat "err-appear-$name")"
    elif [ "$(cat "appear-$name/$appears")" != mine ]; then
        fail "appear-$name" "$appears was overwritten"
    elif [ "$left" != "$appears " ]; then
        fail "appear-$name" "the folder holds '$left', not only $appears"
    elif ! grep -q "appeared during the run" "err-appear-$name" || [ "$(wc -l <"err-appear-$name")" -ne 1 ]; then
        fail "appear-$name" "not the one line saying so: $(cat "err-appear-$name")"
    else
        pass "appear-$name: $(cat "err-appear-$name")"
    fi
done <<'EOF'
png-frame|f%04d.png|f0003.png
video|out.mp4|out.mp4
EOF

# ---- modes: a new output's as the umask makes it, a replaced one's its own ----
# name | output | umask | mode of the file there before (none: no file) | the file looked at | its mode after
mode_rows='
new-video-umask-022|out.mkv|022|none|out.mkv|644
new-video-umask-027|out.mkv|027|none|out.mkv|640
replaced-video-keeps-its-mode|out.mkv|022|604|out.mkv|604
new-frames-umask-027|f%04d.png|027|none|f0011.png|640
replaced-frame-keeps-its-mode|f%04d.png|022|604|f0000.png|604
'
run_mode_rows() {
    local how=$1 name output mask before looked expected got overwrite
    while IFS='|' read -r name output mask before looked expected; do
        [ -n "$name" ] || continue
        name="$name-$how"
        mkdir -p "mode-$name"
        overwrite=()
        if [ "$before" != none ]; then
            printf 'old' >"mode-$name/$looked"
            chmod "$before" "mode-$name/$looked"
            overwrite=(-y)
        fi
        (umask "$mask" && "$how" "$launcher" Oskeret.prm lossless.mkv "mode-$name/$output" "${overwrite[@]}" </dev/null \
            2>"err-mode-$name")
        got=$(stat -c %a "mode-$name/$looked" 2>/dev/null)
        if [ "$got" = "$expected" ] && [ "$(stat -c %s "mode-$name/$looked")" -ne 3 ]; then
            pass "mode-$name: $looked has mode $got"
        else
            fail "mode-$name" "$looked has mode ${got:-none}, not $expected: $(tail -n 1 "err-mode-$name")"
        fi
    done <<<"$mode_rows"
}
run_mode_rows with_display
run_mode_rows without_display

# ---- interrupted halfway: nothing left behind, no process left running ----
# Every process a run starts carries its row's mark in its environment; Wine's
# own services, which outlive any one program, are not the run's.
marked_processes() {
    local environ
    for environ in /proc/[0-9]*/environ; do
        if { tr '\0' '\n' <"$environ"; } 2>/dev/null | grep -qx "RENDER_VIDEO_ROW=$1"; then
            { tr '\0' ' ' <"${environ%/environ}/cmdline"; } 2>/dev/null
            echo
        fi
    done | grep -v -e '^$' -e wineserver -e 'C:\\windows\\system32\\' -e '^sleep '
}
# The rings of frames a launcher makes carry its process ID.
rings_of() { ls -d /dev/shm/render-video-"$1"-* 2>/dev/null | tr '\n' ' '; }
set -m  # each launcher started here is a process group of its own, as a terminal's job is
# signal | whom it is sent to | how the launcher is started | display | exit code
while IFS='|' read -r signal whom started how code; do
    row="interrupt-$signal-$whom-$started-$how"
    mkdir "$row"
    cp Oskeret.prm "$row/"
    ln -s ../long.mp4 "$row/long.mp4"
    # One simple command, so that the job's process is the launcher itself.
    starter=(env RENDER_VIDEO_ROW="$work/$row")
    [ "$how" = without_display ] && starter=(env -u DISPLAY -u WAYLAND_DISPLAY WINEPREFIX="$headless" "${starter[@]:1}")
    # As a script's background job is started: Ctrl-C ignored on entry.
    [ "$started" = ctrl-c-ignored ] && starter+=(bash -c 'trap "" INT; exec "$@"' starter)
    "${starter[@]}" "$launcher" "$row/Oskeret.prm" "$row/long.mp4" "$row/out.mp4" -- -preset ultrafast 2>"err-$row" &
    pid=$!
    # Halfway: the encoder has begun writing its temporary file.
    for _ in $(seq 300); do
        part=$(compgen -G "$row/.out.mp4.*" | head -n 1)
        [ -n "$part" ] && [ -s "$part" ] && break
        sleep 0.1
    done
    if [ "$whom" = group ]; then kill "-$signal" -- "-$pid"; else kill "-$signal" "$pid"; fi
    wait "$pid"
    status=$?
    sleep 0.5
    left=$(ls -A "$row" | grep -v -e '^Oskeret.prm$' -e '^long.mp4$' | tr '\n' ' ')
    running=$(marked_processes "$work/$row")
    rings=$(rings_of "$pid")
    if [ $status -ne "$code" ]; then
        fail "$row" "exit $status, not $code: $(cat "err-$row")"
    elif [ -n "$left" ]; then
        fail "$row" "left behind: $left"
    elif [ -n "$running" ]; then
        fail "$row" "still running: $running"
    elif [ -n "$rings" ]; then
        fail "$row" "left behind: $rings"
    elif [ "$(cat "err-$row")" != 'render-video: interrupted: nothing written' ]; then
        fail "$row" "not the one line saying so: $(cat "err-$row")"
    else
        pass "$row: exit $code, nothing left"
    fi
done <<'EOF'
INT|launcher|plainly|with_display|130
HUP|launcher|plainly|with_display|129
HUP|group|plainly|without_display|129
TERM|launcher|plainly|with_display|143
INT|group|plainly|with_display|130
TERM|group|plainly|with_display|143
INT|group|ctrl-c-ignored|with_display|130
INT|launcher|plainly|without_display|130
TERM|group|plainly|without_display|143
INT|group|ctrl-c-ignored|without_display|130
EOF
# ---- killed: nothing left, from the first millisecond ----
# A SIGKILL gives the launcher no chance: its guard stops what it started and
# removes its rings and its temporary output.
# when | display
while IFS='|' read -r when how; do
    row="killed-$when-$how"
    mkdir "$row"
    starter=(env RENDER_VIDEO_ROW="$work/$row")
    [ "$how" = without_display ] && starter=(env -u DISPLAY -u WAYLAND_DISPLAY WINEPREFIX="$headless" "${starter[@]:1}")
    "${starter[@]}" "$launcher" Oskeret.prm long.mp4 "$row/out.mp4" -- -preset ultrafast 2>"err-$row" &
    pid=$!
    if [ "$when" = mid-run ]; then
        for _ in $(seq 300); do
            part=$(compgen -G "$row/.out.mp4.*" | head -n 1)
            [ -n "$part" ] && [ -s "$part" ] && break
            sleep 0.1
        done
    else
        sleep "$when"
    fi
    kill -KILL "$pid"
    wait "$pid" 2>/dev/null
    sleep 1
    left=$(ls -A "$row" | tr '\n' ' ') running=$(marked_processes "$work/$row") rings=$(rings_of "$pid")
    if [ -n "$left$rings" ]; then
        fail "$row" "left behind: $left$rings"
    elif [ -n "$running" ]; then
        fail "$row" "still running: $running"
    else
        pass "$row: nothing left, nothing running"
    fi
done <<'EOF'
mid-run|with_display
mid-run|without_display
0.3|with_display
0.7|without_display
EOF
# What a run killed without its guard left (the machine went down) goes with
# the next run into the folder: only names of ours whose process is gone.
mkdir sweep
dead=$(sh -c 'echo $$')
bash -c 'exec -a render-video-standing-in sleep 60' &
alive=$!
for name in ".out.mp4.render-video-$dead-abcd1234.part" ".f%04d.png.render-video-$dead-abcd1234.part/" \
    ".out.mp4.render-video-$alive-abcd1234.part" ".out.mp4.abcd1234.part" "notes.render-video-$dead-abcd1234.part"; do
    case $name in */) mkdir "sweep/$name" && touch "sweep/$name/f0000.png" ;; *) printf 'x' >"sweep/$name" ;; esac
done
"$launcher" Oskeret.prm lossless.mkv sweep/new.mkv </dev/null 2>err-sweep
left=$(ls -A sweep | sort | tr '\n' ' ')
expected=$(printf '%s\n' ".out.mp4.abcd1234.part" ".out.mp4.render-video-$alive-abcd1234.part" new.mkv \
    "notes.render-video-$dead-abcd1234.part" | sort | tr '\n' ' ')
kill "$alive"; wait "$alive" 2>/dev/null
if [ "$left" = "$expected" ]; then
    pass "a dead run's temporary files swept by the next run, nothing else"
else
    fail "sweep" "the folder holds '$left', not '$expected'"
fi

# ---- a signal early in a run: the same as later ----
# INT ignored on entry (a script's background job) and at its default (a
# terminal's job), before the launcher has started anything.
# signal | started | seconds | display | exit code
while IFS='|' read -r signal started delay how code; do
    row="early-$signal-$started-$delay-$how"
    mkdir "$row"
    starter=(env RENDER_VIDEO_ROW="$work/$row")
    [ "$how" = without_display ] && starter=(env -u DISPLAY -u WAYLAND_DISPLAY WINEPREFIX="$headless" "${starter[@]:1}")
    [ "$started" = ctrl-c-ignored ] && starter+=(bash -c 'trap "" INT; exec "$@"' starter)
    "${starter[@]}" "$launcher" Oskeret.prm lossless.mkv "$row/out.mp4" 2>"err-$row" &
    pid=$!
    sleep "$delay"
    kill "-$signal" "$pid"
    wait "$pid"
    status=$?
    sleep 0.3
    left=$(ls -A "$row" | tr '\n' ' ') running=$(marked_processes "$work/$row")
    if [ $status -ne "$code" ]; then
        fail "$row" "exit $status, not $code: $(cat "err-$row")"
    elif [ -n "$left" ] || [ -n "$running" ]; then
        fail "$row" "left behind: $left $running"
    elif [ "$(cat "err-$row")" != 'render-video: interrupted: nothing written' ]; then
        fail "$row" "not the one line saying so: $(cat "err-$row")"
    else
        pass "$row: exit $code, nothing left"
    fi
done <<'EOF'
INT|ctrl-c-ignored|0.1|with_display|130
INT|ctrl-c-ignored|0.2|without_display|130
INT|ctrl-c-ignored|0.3|with_display|130
INT|plainly|0.1|without_display|130
INT|plainly|0.2|with_display|130
INT|plainly|0.3|without_display|130
TERM|plainly|0.15|with_display|143
EOF
set +m

# ---- by name: the native plug-in in ffmpeg, with no Wine, the same frames ----
# PATH holds ffmpeg and nothing of Wine's: a run by name must not need it.
mkdir no-wine
ln -s "$(command -v ffmpeg)" no-wine/ffmpeg && ln -s "$(command -v ffprobe)" no-wine/ffprobe
# name | input | filter | options
while IFS='|' read -r name input filter options; do
    read -ra args <<<"$options"
    lower=$(tr 'A-Z' 'a-z' <<<"$filter")
    "$launcher" "$filter.prm" "$input" "prm-$name.mkv" "${args[@]}" -- -c:v ffv1 -pix_fmt bgra </dev/null 2>"err-prm-$name"
    env PATH="$work/no-wine" "$launcher" "$lower" "$input" "name-$name.mkv" "${args[@]}" -- -c:v ffv1 -pix_fmt bgra \
        </dev/null 2>"err-name-$name"
    status=$?
    by_prm=$(frame_hashes "prm-$name.mkv") by_name=$(frame_hashes "name-$name.mkv")
    if [ $status -ne 0 ]; then
        fail "by-name-$name" "render-video $lower failed: $(tail -n 1 "err-name-$name")"
    elif [ -z "$by_prm" ] || [ "$by_prm" != "$by_name" ]; then
        fail "by-name-$name" "frames differ from $filter.prm's ($(wc -l <<<"$by_name") against $(wc -l <<<"$by_prm"))"
    elif [ "$(probe "name-$name.mkv" a:0 stream=codec_name)" != "$(probe "prm-$name.mkv" a:0 stream=codec_name)" ]; then
        fail "by-name-$name" "the sound differs from $filter.prm's run"
    else
        pass "by-name-$name: $(wc -l <<<"$by_name") frames equal $filter.prm's, with no Wine on PATH"
    fi
done <<'EOF'
lindqvar-defaults|lossless.mkv|Lindqvar|
lindqvar-short-trail|lossless.mkv|Lindqvar|--set interval=1 --set count=3 --set startLevel=60
lindqvar-beyond-the-cache|far.mkv|Lindqvar|--set interval=2 --set count=25 --set startLevel=50 --set endLevel=50 --cache 16
lindqvar-odd-width-97|odd.mkv|Lindqvar|--set interval=1 --set count=4
oskeret-interval-3|lossless.mkv|Oskeret|--set interval=3
oskeret-ntsc-with-sound|ntsc.mp4|Oskeret|--set interval=2
EOF
# A value outside the dialog's range: the .prm takes it as given, the native
# plug-in clamps it, and each says so.
env PATH="$work/no-wine" "$launcher" lindqvar lossless.mkv clamped.mkv --set count=300 </dev/null 2>err-clamped
if grep -q '^render-video: warning: count 300 is outside 1..255, which the settings dialog keeps; the native lindqvar uses 255$' err-clamped; then
    pass "by name, a value outside the range: one warning with the value used"
else
    fail "by-name-clamped" "$(cat err-clamped)"
fi
# The rate rule the native core reads --rate by is preview.exe's: the same
# rationals for the same texts, asked of preview.exe itself.
rates=25,29.97,59.94,23.976,23.98,119.88,12.5,59.9,99.9,30000/1001,24000/1001,60
theirs=$(wine "$preview" --time-base "$rates" </dev/null 2>/dev/null | tr -d '\r' | awk '{ print $1, $2 / $3 }')
ours=$("$python" -c '
import sys; sys.path.insert(0, sys.argv[1])
from render_video.timing import read_rate
for text in sys.argv[2].split(","):
    print(text, "%g" % read_rate(text))' "$launcher" "$rates")
theirs=$(awk '{ printf "%s %g\n", $1, $2 }' <<<"$theirs")
if [ -n "$theirs" ] && [ "$theirs" = "$ours" ]; then
    pass "by name, --rate is read as preview.exe reads it ($rates)"
else
    fail "by-name-rate-rule" "$(diff <(echo "$theirs") <(echo "$ours") | tr '\n' ' ')"
fi
# Frame patterns: the launcher's reading (as ffmpeg reads them) and
# preview.exe's take and refuse the same ones.
patterns='pat/f%04d.png pat/f%d.png pat/100%%/%03d.png pat/x%d%d.png pat/plain.png pat/%s.png pat/a%%d.png'
ours=$("$python" -c '
import sys; sys.path.insert(0, sys.argv[1])
from render_video.pattern import split_pattern
for text in sys.argv[2].split():
    print(text, "refused" if split_pattern(text) is None else "taken")' "$launcher" "$patterns")
theirs=$(for pattern in $patterns; do
    said=$(wine "$preview" Oskeret.prm --input "$pattern" --out pat-out </dev/null 2>&1)
    if grep -q 'needs exactly one %d' <<<"$said"; then
        echo "$pattern refused"
    else
        echo "$pattern taken"
    fi
done)
if [ "$ours" = "$theirs" ]; then
    pass "frame patterns: the launcher and preview.exe take and refuse the same ($(grep -c taken <<<"$ours") taken)"
else
    fail "frame-patterns" "$(diff <(echo "$theirs") <(echo "$ours") | tr '\n' ' ')"
fi
# Found from an installed layout: a package's bin/ beside lib/frei0r-1, the
# plug-ins beside the launcher, or FREI0R_PATH; never by the build's folder.
mkdir -p layout/package/bin layout/package/lib/frei0r-1 layout/flat layout/apart
cp "$launcher" layout/package/bin/ && cp "$launcher" layout/flat/ && cp "$launcher" layout/apart/
cp "$build/native/frei0r-1/"*.so layout/package/lib/frei0r-1/ && cp "$build/native/frei0r-1/"*.so layout/flat/
mkdir layout/plugins && cp "$build/native/frei0r-1/"*.so layout/plugins/
"$launcher" oskeret lossless.mkv layout-reference.mkv -- -c:v ffv1 -pix_fmt bgra </dev/null 2>/dev/null
# name | the launcher | FREI0R_PATH
while IFS='|' read -r name where plugins; do
    if env -u FREI0R_PATH ${plugins:+FREI0R_PATH="$work/$plugins"} PATH="$work/no-wine" "$where" oskeret lossless.mkv \
            "layout-$name.mkv" -- -c:v ffv1 -pix_fmt bgra </dev/null 2>"err-layout-$name" &&
       [ "$(frame_hashes "layout-$name.mkv")" = "$(frame_hashes layout-reference.mkv)" ]; then
        pass "by name from the $name layout"
    else
        fail "layout-$name" "$(tail -n 1 "err-layout-$name")"
    fi
done <<'EOF'
package|layout/package/bin/render-video|
flat|layout/flat/render-video|
frei0r-path|layout/apart/render-video|layout/plugins
EOF
if env -u FREI0R_PATH PATH="$work/no-wine" layout/apart/render-video oskeret lossless.mkv layout-none.mkv </dev/null 2>err-layout-none ||
   ! grep -q '^render-video: oskeret: no such filter' err-layout-none; then
    fail "layout-none" "found a plug-in where none is: $(cat err-layout-none)"
else
    pass "by name with no plug-in in reach: one line saying where it looked"
fi

# ---- depth and colour: 10-bit BT.2020 PQ keeps its tags and its depth ----
ffmpeg -v error -f lavfi -i testsrc2=size=96x64:rate=25:duration=0.4 -f lavfi -i sine=duration=0.4 -pix_fmt yuv420p10le \
    -c:v libx265 -x265-params "log-level=error:colorprim=bt2020:transfer=smpte2084:colormatrix=bt2020nc:master-display=G(13250,34500)B(7500,3000)R(34000,16000)WP(15635,16450)L(10000000,1):max-cll=1000,400" \
    -color_primaries bt2020 -color_trc smpte2084 -colorspace bt2020nc -c:a aac hdr10.mp4 || exit 1
# name | how | filter | output
while IFS='|' read -r name how filter output; do
    "$how" "$launcher" "$filter" hdr10.mp4 "$output" -- -preset ultrafast </dev/null 2>"err-$name"
    got=$(ffprobe -v error -select_streams v:0 -show_entries stream=pix_fmt,color_primaries,color_transfer,color_space,color_range \
        -of default=nw=1 "$output" 2>/dev/null | sort | paste -sd' ')
    expected='color_primaries=bt2020 color_range=tv color_space=bt2020nc color_transfer=smpte2084 pix_fmt=yuv420p10le'
    line='^render-video: hdr10.mp4 has 10 bits a channel and the filter works in 8: encoded in 10 bits (yuv420p10le) with its colour tags; its mastering display and content light level metadata is not carried'
    if [ "$got" != "$expected" ]; then
        fail "$name" "the output is '$got', not '$expected': $(tail -n 1 "err-$name")"
    elif ! grep -q "$line" "err-$name"; then
        fail "$name" "no line about the depth and the metadata: $(cat "err-$name")"
    else
        pass "$name: 10 bits and BT.2020 PQ kept, the metadata named"
    fi
done <<'EOF'
hdr-into-mp4|with_display|Lindqvar.prm|hdr.mp4
hdr-into-mkv-without-a-display|without_display|Lindqvar.prm|hdr.mkv
hdr-into-mov|with_display|Oskeret.prm|hdr.mov
hdr-by-name|with_display|lindqvar|hdr-name.mkv
EOF

# ---- sync: every stream keeps its offset to the video ----
# An mpegts whose sound starts 0.321 s before its video, as broadcasts and
# cameras write them.
ffmpeg -v error -f lavfi -i testsrc2=size=96x64:rate=25:duration=1 -c:v libx264 -pix_fmt yuv420p offset-v.ts &&
    ffmpeg -v error -f lavfi -i sine=duration=1.4 -c:a aac offset-a.ts &&
    ffmpeg -v error -itsoffset 0.321 -i offset-v.ts -i offset-a.ts -map 0:v -map 1:a -c copy -output_ts_offset 1.4 \
        -f mpegts offset.ts || exit 1
start_of() { ffprobe -v error -select_streams "$2" -show_entries stream=start_time -of csv=p=0 "$1" | head -n 1; }
apart_in=$(awk -v v="$(start_of offset.ts v:0)" -v a="$(start_of offset.ts a:0)" 'BEGIN { printf "%.3f", v - a }')
# name | how | filter | output | options
while IFS='|' read -r name how filter output options; do
    read -ra args <<<"$options"
    "$how" "$launcher" "$filter" offset.ts "$output" "${args[@]}" -- -preset ultrafast </dev/null 2>"err-$name"
    apart_out=$(awk -v v="$(start_of "$output" v:0)" -v a="$(start_of "$output" a:0)" 'BEGIN { printf "%.3f", v - a }')
    if [ "$apart_out" != "$apart_in" ]; then
        fail "$name" "the video starts $apart_out s after the sound, not $apart_in s: $(tail -n 1 "err-$name")"
    else
        pass "$name: the video starts $apart_out s after the sound, as in the input"
    fi
done <<'EOF'
offset-into-mp4|with_display|Oskeret.prm|offset.mp4|
offset-into-mkv-without-a-display|without_display|Lindqvar.prm|offset.mkv|
offset-into-mov-first-frames|with_display|Oskeret.prm|offset.mov|--frames 10
offset-by-name|with_display|oskeret|offset-name.mp4|
EOF

# ---- fields: interlaced input keeps its field order ----
ffmpeg -v error -f lavfi -i testsrc2=size=96x64:rate=25:duration=0.4 -c:v libx264 -x264-params tff=1 -pix_fmt yuv420p tff.mp4 &&
    ffmpeg -v error -f lavfi -i testsrc2=size=96x64:rate=25:duration=0.4 -c:v libx264 -x264-params bff=1 -pix_fmt yuv420p -field_order bb bff.mkv || exit 1
interlaced_line='is interlaced (.* field first): rendered as whole frames, its field order kept; --fields renders it field by field$'
# name | how | filter | input | output | options | the field order | the line said
while IFS='|' read -r name how filter input output options order said; do
    read -ra args <<<"$options"
    "$how" "$launcher" "$filter" "$input" "$output" "${args[@]}" -- -preset ultrafast </dev/null 2>"err-$name"
    got=$(probe "$output" v:0 stream=field_order)
    lines=$(grep -c "$interlaced_line" "err-$name")
    if [ "$got" != "$order" ]; then
        fail "$name" "field order ${got:-none}, not $order: $(tail -n 1 "err-$name")"
    elif [ "$lines" != "$said" ]; then
        fail "$name" "$lines lines saying it is interlaced, not $said: $(cat "err-$name")"
    else
        pass "$name: field order $got kept"
    fi
done <<'EOF'
top-first-lindqvar|with_display|Lindqvar.prm|tff.mp4|tff-out.mp4||tt|1
top-first-oskeret-by-field|with_display|Oskeret.prm|tff.mp4|tff-fields.mov|--fields|tt|0
bottom-first-oskeret-without-a-display|without_display|Oskeret.prm|bff.mkv|bff-out.mkv||bb|1
bottom-first-lindqvar-by-field|without_display|Lindqvar.prm|bff.mkv|bff-fields.mp4|--fields|bb|0
bottom-first-by-name|with_display|oskeret|bff.mkv|bff-name.mp4||bb|1
EOF

# ---- smaller ones: names, rate control, words ----
long_name=$(printf 'n%.0s' $(seq 245)).mp4   # 249 characters, as a folder takes up to 255
mkdir long
if "$launcher" Oskeret.prm lossless.mkv "long/$long_name" </dev/null 2>err-long && [ -s "long/$long_name" ] &&
   [ "$(ls -A long | wc -l)" -eq 1 ]; then
    pass "a 249-character output name: written, nothing else left"
else
    fail "long-name" "$(tail -n 1 err-long) $(ls -A long)"
fi
"$launcher" Oskeret.prm lossless.mkv qp.mp4 -- -qp 0 </dev/null 2>err-qp
if grep -aq 'rc=cqp .* qp=0' qp.mp4 && ! grep -aq 'crf=18' qp.mp4; then
    pass "-- -qp 0 replaces the default CRF 18 (the encoder ran at qp 0)"
else
    fail "qp-after-dashes" "the encoder's settings: $(grep -ao 'rc=[a-z]* [^ ]* [^ ]*' qp.mp4 | head -n 1) $(tail -n 1 err-qp)"
fi
"$launcher" Oskeret.prm lossless.mkv one.mp4 --frames 1 </dev/null 2>err-one
if grep -q '^render-video: wrote one.mp4: 1 frame at 25 fps in ' err-one; then
    pass "one frame is 1 frame"
else
    fail "one-frame" "$(tail -n 1 err-one)"
fi
# The variable-rate line itself, word for word.
vfr_line="^render-video: vfr-24-30.mp4 has a variable frame rate (average [0-9.]* fps), which the filter's clock cannot take: made constant at 30000/1001 fps, a standard rate near it (frames repeated or dropped to fit)$"
if grep -q "$vfr_line" "err-variable-24-then-30-mp4 (with_display)"; then
    pass "the variable-rate line says which rate and why"
else
    fail "variable-rate-line" "$(cat "err-variable-24-then-30-mp4 (with_display)")"
fi
# Where hard links fail (vfat, some network shares): the name is claimed
# first, so a file that appears meanwhile is still never replaced. The
# launcher's own code runs, its hard links refused as such a filesystem
# refuses them.
mkdir nolinks
without_links() {
    "$python" -S -c '
import errno, os, sys
sys.path.insert(0, sys.argv[1])
def refused(*args, **kwargs):
    raise OSError(errno.EPERM, os.strerror(errno.EPERM))
os.link = refused
from render_video.cli import main
sys.argv[0] = sys.argv[1]  # the launcher finds preview.exe beside itself
sys.exit(main(sys.argv[2:]))' "$launcher" "$@"
}
if without_links Oskeret.prm lossless.mkv nolinks/out.mkv </dev/null 2>err-nolinks && [ -s nolinks/out.mkv ] &&
   [ "$(ls -A nolinks | wc -l)" -eq 1 ]; then
    pass "no hard links: the output placed by claiming its name"
else
    fail "no-hard-links" "$(tail -n 1 err-nolinks) $(ls -A nolinks)"
fi
without_links Oskeret.prm long.mp4 nolinks/appears.mp4 --frames 100 -- -preset ultrafast </dev/null 2>err-nolinks-appear &
pid=$!
for _ in $(seq 600); do ls -A nolinks | grep -q '^\.appears' && break; sleep 0.05; done
printf 'mine' >nolinks/appears.mp4
wait "$pid"
status=$?
if [ $status -eq 1 ] && [ "$(cat nolinks/appears.mp4)" = mine ] && grep -q 'appeared during the run' err-nolinks-appear &&
   [ "$(ls -A nolinks | wc -l)" -eq 2 ]; then
    pass "no hard links: a file that appears meanwhile is kept"
else
    fail "no-hard-links-appear" "exit $status: $(cat err-nolinks-appear) $(ls -A nolinks)"
fi

# ---- true causes: the prefix's display, the prefix's owner ----
# A run without a display holds the prefix: with $DISPLAY set, a run in the
# same prefix has none either, and says why.
mkdir held
without_display "$launcher" Oskeret.prm long.mp4 held/out.mp4 -- -preset ultrafast </dev/null 2>err-held &
holder=$!
for _ in $(seq 300); do part=$(compgen -G "held/.out.mp4.*" | head -n 1); [ -n "$part" ] && [ -s "$part" ] && break; sleep 0.1; done
held_cause="the Wine prefix $headless is in use by a program started without a display (its desktop, process [0-9]*), so nothing in it has one, whatever \\\$DISPLAY says: let that run end, or give WINEPREFIX another prefix"
WINEPREFIX=$headless "$launcher" Oskeret.prm ntsc.mp4 held/dialog.mp4 --dialog </dev/null 2>err-held-dialog
status=$?
if [ $status -eq 1 ] && [ "$(wc -l <err-held-dialog)" -eq 1 ] &&
   grep -q "^render-video: --dialog shows the settings dialog, which needs a display: $held_cause$" err-held-dialog; then
    pass "--dialog in a prefix held without a display: the true cause"
else
    fail "display-held-dialog" "exit $status: $(cat err-held-dialog)"
fi
WINEPREFIX=$headless "$launcher" Oskeret.prm ntsc.mp4 held/plain.mp4 </dev/null 2>err-held-plain
if grep -q "^render-video: warning: $held_cause; setup ran without its dialog" err-held-plain && ! grep -q 'no display:' err-held-plain; then
    pass "a plain run in a prefix held without a display: the true cause, once"
else
    fail "display-held-plain" "$(cat err-held-plain)"
fi
kill -INT "$holder"; wait "$holder"
# A build made by root, run by another user: Wine takes only a prefix of the
# user's own.
mkdir -m 777 other-user
chmod o+x "$work"
if setpriv --reuid=nobody --regid=nogroup --clear-groups env -u WINEPREFIX HOME=/nonexistent "$build/bin/render-video" \
        "$build/bin/Oskeret.prm" ntsc.mp4 other-user/x.mp4 </dev/null >/dev/null 2>err-other-user; then
    fail "prefix-owner" "ran in root's prefix"
elif [ "$(wc -l <err-other-user)" -eq 1 ] &&
     grep -q "^render-video: the Wine prefix $build/wineprefix belongs to root, not to you (nobody), and Wine runs only in a prefix of your own: give WINEPREFIX one" err-other-user &&
     [ -z "$(ls -A other-user)" ]; then
    pass "another user's prefix: the true cause, nothing written"
else
    fail "prefix-owner" "$(cat err-other-user)"
fi
chmod o-x "$work"

exit $failed
