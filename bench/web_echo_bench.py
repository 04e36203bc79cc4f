"""Key to echo through the browser path against the same door on a raw
socket.

    web_echo_bench.py SOURCE_DIR DOOR WEB_DIR

The browser path: headless Chromium on the page of scripts/sample-web.sh,
a key pressed over the DevTools protocol, timed inside the page from its
keydown to the echo's bytes arriving on the WebSocket (xterm.js, websockify,
the door and back) and to the terminal's rows changing (the echo drawn).
Beside it, a task the page posts at the keydown (when it runs, the page's
other tasks may), and a bare page with nothing but a WebSocket on the same
bridge and door. The baseline: the same door, started the same way
(sample-visit.sh, no telnet, UTF-8) on a loopback TCP socket, a byte
written to it and its echo read back. Each figure is the median of all
rounds' keys; the rounds take turns. Measures, never asserts.

What it showed: the bare page gets its echo in about 0.4 ms, the xterm.js
page in about 15 ms, and the task posted at the keydown waits as long.
Chromium holds a page's other tasks until its next frame when a key's
handler has changed the page, as xterm.js's does (a bare page that adds a
span at each keydown waits the same 15 ms); the echo is then drawn a frame
later."""

import os
import shutil
import socket
import statistics
import subprocess
import sys
import tempfile
import time

SOURCE, DOOR, WEB = sys.argv[1:4]
sys.path.insert(0, os.path.join(SOURCE, "tests/web"))

try:
    import devtools
    import sample_web
except ImportError as missing:
    print("web echo: skipped, %s (scripts/install-deps.sh bench browser)" % missing)
    sys.exit(0)
if not devtools.chromium_path() or not shutil.which("websockify"):
    print("web echo: skipped, no chromium or websockify (scripts/install-deps.sh bench browser)")
    sys.exit(0)

ROUNDS = 3
KEYS_PER_ROUND = 20

# Put in each page before its own script: the time of each keydown, of a
# task posted then, and of the first bytes on the WebSocket after it; the
# promise the bench awaits resolves when the bytes are there (bare page)
# or the terminal's rows have changed after them (the xterm.js page).
INSTRUMENT = """(() => {
    const Native = window.WebSocket;
    window.__echo = {key: 0, free: 0, bytes: 0};
    window.__arm = (drawn) => new Promise((resolve) => {
        const done = () => { const e = window.__echo; resolve([e.bytes - e.key, performance.now() - e.key, e.free - e.key]); };
        if (!drawn) { window.__onBytes = done; return; }
        window.__onBytes = null;
        const observer = new MutationObserver(() => {
            if (window.__echo.key && window.__echo.bytes) { observer.disconnect(); done(); }
        });
        observer.observe(document.querySelector('.xterm-rows'), {subtree: true, childList: true, characterData: true});
    });
    function Instrumented(...args) {
        const socket = new Native(...args);
        socket.addEventListener('message', () => {
            const e = window.__echo;
            if (e.key && !e.bytes) { e.bytes = performance.now(); if (window.__onBytes) window.__onBytes(); }
        });
        return socket;
    }
    Instrumented.prototype = Native.prototype;
    for (const name of ['CONNECTING', 'OPEN', 'CLOSING', 'CLOSED']) Instrumented[name] = Native[name];
    window.WebSocket = Instrumented;
    window.addEventListener('keydown', () => {
        window.__echo = {key: performance.now(), free: 0, bytes: 0};
        const channel = new MessageChannel();
        channel.port1.onmessage = () => { window.__echo.free = performance.now(); };
        channel.port2.postMessage(0);
    }, true);
})();"""

# A page with a WebSocket and no terminal: each key goes out as xterm.js
# would send it, what comes back is kept as text.
BARE_PAGE = """<!DOCTYPE html><meta charset="utf-8"><title>bare</title><script>
const socket = new WebSocket('ws://' + location.host + '/', ['binary']);
socket.binaryType = 'arraybuffer';
window.received = '';
socket.addEventListener('message', (e) => { window.received += new TextDecoder().decode(e.data); });
document.addEventListener('keydown', (e) => {
    socket.send(new TextEncoder().encode(e.key === 'Backspace' ? '\\x7f' : e.key));
});
</script>"""


def open_instrumented(browser, url):
    target = browser.call("Target.createTarget", url="about:blank")["targetId"]
    session = browser.call("Target.attachToTarget", targetId=target, flatten=True)["sessionId"]
    page = devtools.Page(browser, target, session)
    page.call("Page.enable")
    page.call("Page.addScriptToEvaluateOnNewDocument", source=INSTRUMENT)
    page.call("Page.navigate", url=url)
    browser.wait_event("Page.loadEventFired", session)
    return page


def browser_round(page, drawn):
    """[bytes at the page, drawn, next task] of each key, in ms."""
    figures = []
    for i in range(KEYS_PER_ROUND + 1):
        page.evaluate("window.__waiting = window.__arm(%s); true" % ("true" if drawn else "false"))
        if i % 2 == 0:
            page.press("x", "KeyX", "x", 88)
        else:
            page.press("Backspace", "Backspace", None, 8)
        measured = page.evaluate("window.__waiting")
        if i > 0:  # the first key is not measured
            figures.append(measured)
    return figures


def read_until(connection, wanted, seen=b""):
    while wanted not in seen:
        chunk = connection.recv(4096)
        if not chunk:
            raise RuntimeError("the raw socket's door closed")
        seen += chunk
    return seen


def raw_round(connection):
    latencies = []
    for i in range(KEYS_PER_ROUND + 1):
        key, echo = (b"x", b"x") if i % 2 == 0 else (b"\x7f", b"\b \b")
        start = time.perf_counter()
        connection.sendall(key)
        read_until(connection, echo)
        if i > 0:
            latencies.append((time.perf_counter() - start) * 1000)
    return latencies


def main():
    folder = tempfile.mkdtemp(prefix="kaystash-web-bench-")
    bare_web = os.path.join(folder, "bare-web")
    os.makedirs(bare_web)
    with open(os.path.join(bare_web, "index.html"), "w") as page:
        page.write(BARE_PAGE)
    shutil.copyfile(os.path.join(WEB, "xterm.js"), os.path.join(bare_web, "xterm.js"))  # sample-web.sh looks for it
    bridge = sample_web.SampleWeb(SOURCE, DOOR, WEB, os.path.join(folder, "web-board"))
    bare_bridge = sample_web.SampleWeb(SOURCE, DOOR, bare_web, os.path.join(folder, "bare-board"))
    port = sample_web.free_port()
    raw = subprocess.Popen(["systemd-socket-activate", "--inetd", "--accept", "--listen=127.0.0.1:%d" % port,
                            "-E", "COMDEV=-", "-E", "CALLER_CHARSET=utf-8", "-E", "KAYSTASH_SCRATCH",
                            "/bin/sh", os.path.join(SOURCE, "scripts/sample-visit.sh"), DOOR],
                           env=dict(os.environ, KAYSTASH_SCRATCH=os.path.join(folder, "raw-board")),
                           stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE,
                           start_new_session=True)
    browser = None
    try:
        if not raw.stderr.readline().startswith(b"Listening on "):
            raise RuntimeError("the raw socket's door did not start")
        browser = devtools.Browser()
        page = open_instrumented(browser, bridge.url)
        sample_web.wait_for_screen(page, "Command? ")
        bare = open_instrumented(browser, bare_bridge.url)
        bare.evaluate("new Promise((resolve, reject) => { const f = () => window.received.includes('Command? ')"
                      " ? resolve() : setTimeout(f, 20); f(); setTimeout(reject, 15000); })")
        connection = socket.create_connection(("127.0.0.1", port), timeout=30)
        read_until(connection, b"Command? ")

        terminal, bare_figures, on_raw = [], [], []
        for _ in range(ROUNDS):
            browser.call("Target.activateTarget", targetId=page.target)
            terminal += browser_round(page, True)
            browser.call("Target.activateTarget", targetId=bare.target)
            bare_figures += browser_round(bare, False)
            on_raw += raw_round(connection)
        connection.sendall(b"\rQ\r")

        count = len(on_raw)
        page_ms = statistics.median(f[0] for f in terminal)
        drawn_ms = statistics.median(f[1] for f in terminal)
        task_ms = statistics.median(f[2] for f in terminal)
        bare_ms = statistics.median(f[0] for f in bare_figures)
        bare_task_ms = statistics.median(f[2] for f in bare_figures)
        raw_ms = statistics.median(on_raw)
        print("key to echo through the browser, bytes at the page (median of %d)  %7.3f ms" % (count, page_ms))
        print("  the page's next task after the keydown ran after                 %7.3f ms" % task_ms)
        print("key to echo through the browser, drawn on the terminal             %7.3f ms" % drawn_ms)
        print("key to echo, a bare page with only a WebSocket, same bridge         %7.3f ms (next task %.3f ms)"
              % (bare_ms, bare_task_ms))
        print("key to echo, the same door on a raw TCP socket (median of %d)      %7.3f ms" % (count, raw_ms))
        print("ratio (bytes at the page over the raw socket)                      %7.1f" % (page_ms / raw_ms))
        print("ratio (drawn on the terminal over the raw socket)                  %7.1f" % (drawn_ms / raw_ms))
        print("ratio (bare page over the raw socket)                              %7.1f" % (bare_ms / raw_ms))
    finally:
        if browser:
            browser.close()
        bridge.stop()
        bare_bridge.stop()
        os.killpg(raw.pid, 15)
        raw.wait()
        raw.stderr.close()
        shutil.rmtree(folder, ignore_errors=True)


main()
