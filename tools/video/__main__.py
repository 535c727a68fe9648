# render-video's entry point. Signals are caught before anything else is
# imported: a Ctrl-C or TERM in the launcher's first milliseconds is kept
# until the run can act on it, never lost and never a traceback.
import signal

early = []
for _signum in (signal.SIGINT, signal.SIGTERM, signal.SIGHUP):
    signal.signal(_signum, lambda signum, frame: early.append(signum))

import sys  # noqa: E402

from render_video.cli import main  # noqa: E402

sys.exit(main(sys.argv[1:], early))
