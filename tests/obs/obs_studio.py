#!/usr/bin/env python3
"""OBS Studio itself, with the build's module, under the display it is given.

    obs_studio.py record NATIVE_BUILD
        OBS starts in a home of its own with the module in the user's plug-in
        folder and a scene collection whose media source (a clip of a white
        square crossing a dark picture, H.264, so its frames come as I420)
        carries Lindqvar; it records from the start, and the collection's
        output timer stops the recording after a few seconds. The log must
        name the module, the recording must hold frames, and its frames must
        show the trail: pixels at the levels a trail step lays over the dark
        picture, which the clip alone never has.

    obs_studio.py screenshots NATIVE_BUILD FOLDER
        The same OBS, in Japanese and in English, with the filter's
        properties open (obs-websocket's OpenInputFiltersDialog): the dialog's
        window saved as FOLDER/obs-lindqvar-properties-{ja,en}.png, and with
        the GPU filter on the clip instead, selected in the effect filters'
        list, as FOLDER/obs-lindqvar-gpu-properties-{ja,en}.png.

Exits 1 with one line on stderr when OBS or the recording fails a check.
"""

import base64
import json
import os
import shutil
import signal
import socket
import struct
import subprocess
import sys
import tempfile
import time

MODULE = "lindqvar-oskeret"
RECORD_SECONDS = 4
CLIP_SIZE = (320, 180)
BACKGROUND = 0x20  # the clip's dark grey; the square is white


def fail(text):
    print("obs_studio: " + text, file=sys.stderr)
    sys.exit(1)


def make_clip(path):
    graph = ("color=c=0x202020:s=320x180:r=30:d=6[bg];color=c=white:s=40x40:r=30[box];"
             "[bg][box]overlay=x='mod(t*200,320)':y=70:shortest=1")
    subprocess.run(["ffmpeg", "-v", "error", "-f", "lavfi", "-i", graph, "-c:v", "libx264",
                    "-pix_fmt", "yuv420p", "-y", path], check=True)


def make_home(work, build, language, websocket, filter_id="lindqvar_filter"):
    """A home for OBS: global settings, a profile, the scene collection, the module."""
    config = os.path.join(work, "home", ".config", "obs-studio")
    recordings = os.path.join(work, "recordings")
    for folder in ("basic/profiles/Test", "basic/scenes", "plugins", "logs"):
        os.makedirs(os.path.join(config, folder), exist_ok=True)
    os.makedirs(recordings, exist_ok=True)
    os.symlink(os.path.join(build, "obs", MODULE), os.path.join(config, "plugins", MODULE))
    with open(os.path.join(config, "global.ini"), "w") as f:
        f.write("[General]\nFirstRun=true\nLastVersion=486539266\nLanguage=%s\n"
                "EnableAutoUpdates=false\nWarnBeforeStartingStream=false\n"
                "[Basic]\nProfile=Test\nProfileDir=Test\nSceneCollection=Test\nSceneCollectionFile=Test\n"
                "[OBSWebSocket]\nFirstLoad=false\nServerEnabled=%s\nServerPort=4455\n"
                "AlertsEnabled=false\nAuthRequired=false\n" % (language, "true" if websocket else "false"))
    with open(os.path.join(config, "basic", "profiles", "Test", "basic.ini"), "w") as f:
        f.write("[General]\nName=Test\n"
                "[Video]\nBaseCX=%d\nBaseCY=%d\nOutputCX=%d\nOutputCY=%d\nFPSType=0\nFPSCommon=30\n"
                "[Output]\nMode=Simple\n"
                "[SimpleOutput]\nFilePath=%s\nRecFormat=mkv\nRecQuality=Small\nRecEncoder=x264\n"
                "StreamEncoder=x264\n" % (CLIP_SIZE + CLIP_SIZE + (recordings,)))
    clip = os.path.join(work, "clip.mp4")
    make_clip(clip)
    collection = {
        "name": "Test",
        "current_scene": "Scene",
        "current_program_scene": "Scene",
        "scene_order": [{"name": "Scene"}],
        "sources": [
            {"id": "ffmpeg_source", "versioned_id": "ffmpeg_source", "name": "Clip",
             "settings": {"local_file": clip, "is_local_file": True, "looping": True},
             "filters": [{"id": filter_id, "versioned_id": filter_id, "name": "Lindqvar",
                          "settings": {"interval": 2, "count": 6, "startLevel": 40, "endLevel": 20}}]},
            {"id": "scene", "versioned_id": "scene", "name": "Scene",
             "settings": {"id_counter": 1, "items": [
                 {"name": "Clip", "id": 1, "visible": True, "pos": {"x": 0.0, "y": 0.0},
                  "scale": {"x": 1.0, "y": 1.0}, "align": 5, "bounds_type": 0}]}},
        ],
        "modules": {"output-timer": {
            "recordTimerHours": 0, "recordTimerMinutes": 0, "recordTimerSeconds": RECORD_SECONDS,
            "autoStartRecordTimer": True, "streamTimerHours": 0, "streamTimerMinutes": 0,
            "streamTimerSeconds": 30, "autoStartStreamTimer": False, "pauseRecordTimer": True}},
    }
    with open(os.path.join(config, "basic", "scenes", "Test.json"), "w") as f:
        json.dump(collection, f)
    return os.path.join(work, "home"), config, recordings


def start_obs(home, locale, record):
    env = dict(os.environ, HOME=home, LANG=locale, LC_ALL=locale, LIBGL_ALWAYS_SOFTWARE="1",
               QT_QPA_PLATFORM="xcb", XDG_CONFIG_HOME=os.path.join(home, ".config"))
    command = ["obs", "--collection", "Test", "--profile", "Test", "--multi", "--disable-shutdown-check",
               "--disable-missing-files-check"] + (["--startrecording"] if record else [])
    return subprocess.Popen(command, env=env, cwd=home, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                            start_new_session=True)


def stop_obs(process):
    if process.poll() is None:
        os.killpg(process.pid, signal.SIGTERM)
        try:
            process.wait(10)
        except subprocess.TimeoutExpired:
            os.killpg(process.pid, signal.SIGKILL)
            process.wait()


def log_text(config):
    text = ""
    for name in sorted(os.listdir(os.path.join(config, "logs"))):
        with open(os.path.join(config, "logs", name), errors="replace") as f:
            text += f.read()
    return text


def wait_for(check, seconds, what):
    deadline = time.time() + seconds
    while time.time() < deadline:
        if check():
            return
        time.sleep(0.25)
    fail("waited %d s for %s" % (seconds, what))


def frames_of(path):
    """The recording's frames as grey pictures (bytes a frame)."""
    raw = subprocess.run(["ffmpeg", "-v", "error", "-i", path, "-f", "rawvideo", "-pix_fmt", "gray", "-"],
                         check=True, capture_output=True).stdout
    size = CLIP_SIZE[0] * CLIP_SIZE[1]
    return [raw[i:i + size] for i in range(0, len(raw) - size + 1, size)]


def trail_pixels(frame):
    """Pixels clearly above the dark picture and clearly below the square:
    a trail step's level. The encoder's edges give a few of those too."""
    return sum(1 for value in frame if BACKGROUND + 24 <= value <= 200)


def record(build):
    work = tempfile.mkdtemp(prefix="obs-studio-")
    process = None
    try:
        home, config, recordings = make_home(work, build, "en-US", websocket=False)
        process = start_obs(home, "C.UTF-8", record=True)
        wait_for(lambda: "==== Recording Stop" in log_text(config), 90, "the output timer to stop the recording")
        log = log_text(config)
        if MODULE not in log.split("Loaded Modules:")[-1]:
            fail("the log does not name %s among its loaded modules" % MODULE)
        seen = "[Lindqvar] frames of %dx%d in I420" % CLIP_SIZE
        if seen not in log:
            fail("the log does not say \"%s\": the filter never saw the clip's own frames" % seen)
        files = [os.path.join(recordings, name) for name in os.listdir(recordings)]
        if len(files) != 1:
            fail("expected one recording in %s, found %d" % (recordings, len(files)))
        wait_for(lambda: process.poll() is not None or os.path.getsize(files[0]) > 0, 10, "the recording")
        stop_obs(process)
        frames = frames_of(files[0])
        if len(frames) < RECORD_SECONDS * 30 // 2:
            fail("the recording holds %d frames, expected about %d" % (len(frames), RECORD_SECONDS * 30))
        # The clip alone: white on dark, a few edge pixels between.
        clip = frames_of(os.path.join(work, "clip.mp4"))
        plain = max(trail_pixels(frame) for frame in clip[30:60])
        trailed = sorted(trail_pixels(frame) for frame in frames[len(frames) // 4:])
        middle = trailed[len(trailed) // 2]
        if middle < 3 * plain + 500:
            fail("the recording shows no trail: %d pixels at a trail's levels in its middle frame, "
                 "the clip alone at most %d" % (middle, plain))
        print("OBS %s: module loaded, %d frames recorded, %d pixels at a trail's levels (the clip alone %d)"
              % (log.split("OBS ")[1].split()[0] if "OBS " in log else "?", len(frames), middle, plain))
    finally:
        if process:
            stop_obs(process)
        shutil.rmtree(work, ignore_errors=True)


class WebSocket:
    """Just enough of RFC 6455 for obs-websocket's JSON messages."""

    def __init__(self, port):
        self.sock = socket.create_connection(("127.0.0.1", port), timeout=10)
        key = base64.b64encode(os.urandom(16)).decode()
        self.sock.sendall(("GET / HTTP/1.1\r\nHost: 127.0.0.1:%d\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
                           "Sec-WebSocket-Key: %s\r\nSec-WebSocket-Version: 13\r\n"
                           "Sec-WebSocket-Protocol: obswebsocket.json\r\n\r\n" % (port, key)).encode())
        reply = b""
        while b"\r\n\r\n" not in reply:
            reply += self.sock.recv(4096)
        if b" 101 " not in reply.split(b"\r\n")[0]:
            raise OSError("no websocket upgrade: " + reply.split(b"\r\n")[0].decode())
        self.pending = reply.split(b"\r\n\r\n", 1)[1]

    def _read(self, count):
        while len(self.pending) < count:
            chunk = self.sock.recv(65536)
            if not chunk:
                raise OSError("obs-websocket closed the connection")
            self.pending += chunk
        data, self.pending = self.pending[:count], self.pending[count:]
        return data

    def receive(self):
        head = self._read(2)
        length = head[1] & 0x7F
        if length == 126:
            length = struct.unpack(">H", self._read(2))[0]
        elif length == 127:
            length = struct.unpack(">Q", self._read(8))[0]
        return json.loads(self._read(length))

    def send(self, message):
        payload = json.dumps(message).encode()
        mask = os.urandom(4)
        head = bytes([0x81])
        if len(payload) < 126:
            head += bytes([0x80 | len(payload)])
        else:
            head += bytes([0x80 | 126]) + struct.pack(">H", len(payload))
        self.sock.sendall(head + mask + bytes(b ^ mask[i % 4] for i, b in enumerate(payload)))


def open_filters_dialog():
    deadline = time.time() + 60
    while True:
        try:
            ws = WebSocket(4455)
            break
        except OSError:
            if time.time() > deadline:
                fail("obs-websocket never answered on port 4455")
            time.sleep(0.5)
    ws.receive()  # Hello
    ws.send({"op": 1, "d": {"rpcVersion": 1}})
    ws.receive()  # Identified
    ws.send({"op": 6, "d": {"requestType": "OpenInputFiltersDialog", "requestId": "filters",
                            "requestData": {"inputName": "Clip"}}})
    answer = ws.receive()
    if not answer["d"]["requestStatus"]["result"]:
        fail("OpenInputFiltersDialog: %s" % answer["d"]["requestStatus"])


def window_geometry(name):
    found = subprocess.run(["xdotool", "search", "--onlyvisible", "--name", name],
                           capture_output=True, text=True).stdout.split()
    if not found:
        return None
    shape = subprocess.run(["xdotool", "getwindowgeometry", "--shell", found[-1]],
                           capture_output=True, text=True, check=True).stdout
    values = dict(line.split("=", 1) for line in shape.split())
    return int(values["X"]), int(values["Y"]), int(values["WIDTH"]), int(values["HEIGHT"])


def screenshots(build, folder):
    os.makedirs(folder, exist_ok=True)
    shots = [("ja-JP", "ja_JP.UTF-8", "ja"), ("en-US", "C.UTF-8", "en")]
    for language, locale, suffix in shots:
        for filter_id, kind in (("lindqvar_filter", "properties"), ("lindqvar_gpu_filter", "gpu-properties")):
            shoot(build, folder, language, locale, filter_id, "obs-lindqvar-%s-%s.png" % (kind, suffix))


def shoot(build, folder, language, locale, filter_id, name):
    work = tempfile.mkdtemp(prefix="obs-studio-")
    process = None
    try:
        home, config, _ = make_home(work, build, language, websocket=True, filter_id=filter_id)
        process = start_obs(home, locale, record=False)
        open_filters_dialog()
        geometry = []
        wait_for(lambda: geometry.append(window_geometry("Clip")) or geometry[-1], 20, "the filters dialog")
        x, y, width, height = window_geometry("Clip")
        if filter_id.endswith("_gpu_filter"):
            # The effect filters' list, its first row: the filter selected shows its properties.
            subprocess.run(["xdotool", "mousemove", str(x + 60), str(y + 412), "click", "1"], check=True)
        subprocess.run(["xdotool", "mousemove", "0", "0"], check=True)  # the pointer out of the picture
        time.sleep(2)  # the properties fill in
        picture = os.path.join(folder, name)
        part = picture + ".part.png"
        subprocess.run(["ffmpeg", "-v", "error", "-f", "x11grab", "-video_size", "%dx%d" % (width, height),
                        "-i", "%s+%d,%d" % (os.environ["DISPLAY"], x, y), "-frames:v", "1", "-y", part],
                       check=True)
        os.replace(part, picture)
        print(picture)
    finally:
        if process:
            stop_obs(process)
        shutil.rmtree(work, ignore_errors=True)


def main():
    if len(sys.argv) == 3 and sys.argv[1] == "record":
        record(os.path.abspath(sys.argv[2]))
    elif len(sys.argv) == 4 and sys.argv[1] == "screenshots":
        screenshots(os.path.abspath(sys.argv[2]), os.path.abspath(sys.argv[3]))
    else:
        print(__doc__, file=sys.stderr)
        sys.exit(2)


if __name__ == "__main__":
    main()
