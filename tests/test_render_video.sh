#!/usr/bin/env bash
# render-video from the outside: small clips made here with ffmpeg, run
# through the launcher, and held against preview.exe's image-sequence path,
# the input's own sound, and a folder left as it was found.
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
trap 'rm -rf "$work"' EXIT
cd "$work" || exit 1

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

cp "$build/bin/Lindqvar.prm" "$build/bin/Oskeret.prm" .

# Hashes of each frame's colours, one a line.
frame_hashes() { ffmpeg -nostdin -v error -i "$1" -map 0:v -pix_fmt rgb24 -f framemd5 - | grep -v '^#' | awk -F, '{ print $NF }'; }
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
# name | input | rate | filter and options
while IFS='|' read -r name input rate options; do
    read -ra args <<<"$options"
    if ! reference "$input" "ref-$name" "$rate" "${args[@]}"; then
        fail "$name" "image-sequence reference failed: $(tail -n 1 "ref-$name/log")"
        continue
    fi
    if ! "$launcher" "${args[0]}" "$input" "out-$name.mkv" "${args[@]:1}" -- -c:v ffv1 -pix_fmt bgra </dev/null 2>"err-$name"; then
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
lindqvar-defaults|lossless.mkv|25|Lindqvar.prm
lindqvar-short-trail|lossless.mkv|25|Lindqvar.prm --set=interval=1 --set count=3 --set=startLevel=60
oskeret-fields|lossless.mkv|25|Oskeret.prm --set interval=3 --fields
h264-ntsc-input|ntsc.mp4|30000/1001|Lindqvar.prm --set interval=2
far-reach-beyond-the-cache|far.mkv|25|Lindqvar.prm --set interval=2 --set count=25 --set startLevel=50 --set endLevel=50 --cache 16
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
EOF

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
ffmpeg -v error -f lavfi -i sine=duration=0.5 -c:a flac sound-only.flac
mkdir sub existing
printf 'keep me' >existing/out.mp4
touch existing/f0000.png
mkdir logs
# What the folder holds: names, sizes and times of files, names of folders.
listing() { find . -path ./logs -prune -o -type d -printf '%p/\n' -o -printf '%p %s %T@\n' | sort | md5sum; }
# name | environment | arguments | exit code | stderr line
while IFS='|' read -r name environment arguments code message; do
    eval "args=($arguments)"
    read -ra environment <<<"$environment"
    before=$(listing)
    env "${environment[@]}" "$python" "$launcher" "${args[@]}" </dev/null >"logs/out-$name" 2>"logs/err-$name"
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
done <<'EOF'
ffmpeg-missing|PATH=/nonexistent|Oskeret.prm ntsc.mp4 x.mp4|1|^render-video: ffmpeg is not installed: install it with 'sudo apt-get install ffmpeg'$
input-missing||Oskeret.prm nothing.mp4 x.mp4|1|^render-video: cannot read nothing.mp4: no such file$
input-unreadable||Oskeret.prm junk.mp4 x.mp4|1|^render-video: cannot read junk.mp4: Invalid data found when processing input$
no-video-stream||Oskeret.prm sound-only.flac x.mp4|1|^render-video: sound-only.flac has no video stream$
output-folder-missing||Oskeret.prm ntsc.mp4 no/such/folder/x.mp4|1|^render-video: cannot write no/such/folder/x.mp4: the folder no/such/folder does not exist$
output-folder-not-writable||Oskeret.prm ntsc.mp4 /proc/x.mp4|1|^render-video: cannot write /proc/x.mp4: 
output-exists||Oskeret.prm ntsc.mp4 existing/out.mp4|1|^render-video: existing/out.mp4 exists: give -y to overwrite it$
output-is-the-input||Oskeret.prm ntsc.mp4 sub/../ntsc.mp4 -y|1|^render-video: sub/../ntsc.mp4 is the input: write the result to another name$
output-is-the-input-pattern||Oskeret.prm 'png-out/f%03d.png' './png-out/f%03d.png' -y|1|^render-video: ./png-out/f%03d.png is the input: write the frames elsewhere$
pattern-frames-exist||Oskeret.prm ntsc.mp4 'existing/f%04d.png'|1|^render-video: frames of existing/f%04d.png exist already \(such as existing/f0000.png\): give -y to overwrite them$
output-format-unknown||Oskeret.prm ntsc.mp4 x.xyz|2|^render-video: x.xyz: choose the format by the name: .mp4, .m4v, .mov, .mkv or a numbered %04d.png \(render-video --help tells how to use it\)$
filter-missing||Nothing.prm ntsc.mp4 x.mp4|1|^render-video: Nothing.prm: no such filter file$
frames-out-of-range||Oskeret.prm ntsc.mp4 x.mp4 --frames 0|2|^render-video: --frames 0: not a number of frames from 1 to 1000000
rate-for-a-video||Oskeret.prm ntsc.mp4 x.mp4 --rate 25|2|^render-video: --rate is for numbered images; a video keeps its own rate
unknown-option||Oskeret.prm ntsc.mp4 x.mp4 --colour red|2|^render-video: unknown option --colour
too-few-arguments||Oskeret.prm ntsc.mp4|2|^render-video: needs FILTER.prm INPUT OUTPUT
filter-refuses-a-setting||Oskeret.prm ntsc.mp4 setting.mp4 --set nosuch=1|1|nosuch
dialog-without-a-display|-u DISPLAY|Oskeret.prm ntsc.mp4 dialog.mp4 --dialog|1|^render-video: --dialog shows the settings dialog, which needs a display: \$DISPLAY is not set$
encoder-refuses-an-option||Oskeret.prm ntsc.mp4 codec.mp4 -- -c:v nosuchcodec|1|^render-video: cannot write codec.mp4: .*nosuchcodec
EOF
[ "$(cat existing/out.mp4)" = "keep me" ] || fail "output-exists" "the existing output was changed"

# ---- help states every option ----
help=$("$launcher" --help)
for option in --set --dialog --fields --frames --cache --rate -y --overwrite --help -- 'CRF 18' yuv420p faststart mov_text; do
    grep -qe "$option" <<<"$help" || fail "help" "does not mention $option"
done
pass "help"

# ---- interrupted halfway: nothing left behind, no process left running ----
set -m  # the launcher started here must receive SIGINT as from a terminal
# signal | exit code
while read -r signal code; do
    mkdir "interrupt-$signal"
    cp Oskeret.prm "interrupt-$signal/"
    "$launcher" "interrupt-$signal/Oskeret.prm" long.mp4 "interrupt-$signal/out.mp4" -- -preset ultrafast \
        2>"err-interrupt-$signal" &
    pid=$!
    # Halfway: the encoder has begun writing its temporary file.
    for _ in $(seq 300); do
        compgen -G "interrupt-$signal/.out.mp4.*" >/dev/null && [ -s "$(compgen -G "interrupt-$signal/.out.mp4.*" | head -n 1)" ] && break
        sleep 0.1
    done
    kill "-$signal" "$pid"
    wait "$pid"
    status=$?
    sleep 0.5
    left=$(ls -A "interrupt-$signal" | grep -v '^Oskeret.prm$' | tr '\n' ' ')
    running=$(pgrep -f "$work/interrupt-$signal|interrupt-$signal/out.mp4" | tr '\n' ' ')
    if [ $status -ne "$code" ]; then
        fail "interrupt-$signal" "exit $status, not $code: $(cat "err-interrupt-$signal")"
    elif [ -n "$left" ]; then
        fail "interrupt-$signal" "left behind: $left"
    elif [ -n "$running" ]; then
        fail "interrupt-$signal" "still running: $running"
    elif ! grep -qx 'render-video: interrupted: nothing written' "err-interrupt-$signal"; then
        fail "interrupt-$signal" "no line saying so: $(cat "err-interrupt-$signal")"
    else
        pass "interrupt-$signal: exit $code, nothing left"
    fi
done <<'EOF'
INT 130
TERM 143
EOF
set +m

exit $failed
