"""scripts/sample-web.sh run as a sysop runs it, on a free loopback port
with a board folder of its own, and the page's screen as a browser shows
it."""

import json
import os
import re
import signal
import socket
import subprocess
import threading
import time


def free_port():
    with socket.socket() as probe:
        probe.bind(("127.0.0.1", 0))
        return probe.getsockname()[1]


class SampleWeb:
    """The bridge: what it prints is kept, line by line, to wait on."""

    def __init__(self, source, door, web, scratch, timeout=30.0):
        self.port = free_port()
        environment = dict(os.environ, KAYSTASH_SCRATCH=scratch, KAYSTASH_WEB=web)
        self.process = subprocess.Popen(["/bin/sh", os.path.join(source, "scripts/sample-web.sh"), str(self.port), door],
                                        stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                        env=environment, start_new_session=True)
        self.lines = []
        self.changed = threading.Condition()
        for stream in (self.process.stdout, self.process.stderr):
            threading.Thread(target=self._keep, args=(stream,), daemon=True).start()
        self.url = self.wait_line(r"http://127\.0\.0\.1:\d+/", timeout).group(0)

    def _keep(self, stream):
        for line in stream:
            with self.changed:
                self.lines.append(line.decode("utf-8", "replace").rstrip("\n"))
                self.changed.notify_all()
        with self.changed:
            self.lines.append(None)  # one stream closed
            self.changed.notify_all()

    def matches(self, pattern):
        with self.changed:
            return [m for m in (re.search(pattern, line) for line in self.lines if line is not None) if m]

    def wait_line(self, pattern, timeout=30.0, count=1):
        """The count-th line that matches, once it has been printed."""
        deadline = time.monotonic() + timeout
        with self.changed:
            while True:
                found = [m for m in (re.search(pattern, line) for line in self.lines if line is not None) if m]
                if len(found) >= count:
                    return found[count - 1]
                left = deadline - time.monotonic()
                if left <= 0 or self.lines.count(None) == 2:
                    raise AssertionError("sample-web.sh printed no %r:\n%s" % (pattern, self.output()))
                self.changed.wait(left)

    def visits_ended(self, count, timeout=30.0):
        """The exit codes of the first count visits' processes, once they have ended."""
        self.wait_line(r"Child \d+ died with code \d+", timeout, count)
        return [int(m.group(1)) for m in self.matches(r"Child \d+ died with code (\d+)")]

    def output(self):
        with self.changed:
            return "\n".join(line for line in self.lines if line is not None)

    def stop(self):
        if self.process.poll() is None:
            self.process.send_signal(signal.SIGTERM)
            try:
                self.process.wait(timeout=30)
            except subprocess.TimeoutExpired:
                os.killpg(self.process.pid, signal.SIGKILL)
                self.process.wait()
        self.process.stdout.close()
        self.process.stderr.close()


# The screen as the page keeps it for screen readers: xterm.js's
# accessibility tree, one element a row.
SCREEN_ROWS = "Array.from(document.querySelectorAll('.xterm-accessibility-tree > div'), r => r.textContent)"


def wait_for_screen(page, needle, timeout_ms=15000):
    """The screen's rows once one of them holds needle."""
    return page.evaluate(_waiter(SCREEN_ROWS, "rows => rows.some(r => r.includes(%s))" % json.dumps(needle),
                                 "document.querySelector('.xterm-accessibility-tree')", timeout_ms),
                         timeout_ms / 1000)


def wait_for_notice(page, needle, timeout_ms=15000):
    """The page's notice under the terminal once it holds needle."""
    return page.evaluate(_waiter("document.getElementById('notice').textContent",
                                 "text => text.includes(%s)" % json.dumps(needle),
                                 "document.getElementById('notice')", timeout_ms),
                         timeout_ms / 1000)


def _waiter(value, test, watched, timeout_ms):
    # Resolved by a DOM change that passes the test, rejected with what
    # was there at the deadline.
    return """new Promise((resolve, reject) => {
        const value = () => %s;
        const test = %s;
        const watched = %s || document.body;
        const observer = new MutationObserver(() => { if (test(value())) { observer.disconnect(); resolve(value()); } });
        if (test(value())) { resolve(value()); return; }
        observer.observe(watched, {subtree: true, childList: true, characterData: true});
        setTimeout(() => { observer.disconnect(); reject(new Error(JSON.stringify(value(), null, 1))); }, %d);
    })""" % (value, test, watched, timeout_ms)
