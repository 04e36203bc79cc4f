"""Debian's Chromium, headless, driven over its DevTools protocol with
Debian's websocket client: one page, keys typed as a person types them,
JavaScript evaluated in the page, screenshots. Waits are for events or for
promises in the page, each with a deadline; nothing here sleeps."""

import base64
import json
import os
import select
import shutil
import subprocess
import tempfile
import threading
import time

import websocket


class DevToolsError(Exception):
    pass


def chromium_path():
    """The browser to drive: KAYSTASH_CHROMIUM, else chromium on PATH."""
    named = os.environ.get("KAYSTASH_CHROMIUM")
    if named:
        return named
    return shutil.which("chromium")


class Browser:
    """A headless Chromium with a new empty profile, ended on close()."""

    def __init__(self, width=1024, height=768, timeout=30.0):
        self.profile = tempfile.mkdtemp(prefix="kaystash-chromium-")
        arguments = [
            chromium_path(), "--headless", "--disable-gpu", "--disable-quic", "--no-first-run",
            "--disable-background-networking", "--disable-component-update", "--disable-sync",
            "--user-data-dir=" + self.profile, "--remote-debugging-port=0",
            "--remote-allow-origins=*", "--window-size=%d,%d" % (width, height),
            "--hide-scrollbars", "--force-device-scale-factor=1", "about:blank",
        ]
        # Chromium's sandbox refuses to run as root; any other user keeps it.
        if os.getuid() == 0:
            arguments.append("--no-sandbox")
        self.process = subprocess.Popen(arguments, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                        stderr=subprocess.PIPE, start_new_session=True)
        self.log = []
        address = self._devtools_address(timeout)
        # What Chromium says later is kept, so that its pipe never fills.
        threading.Thread(target=self._keep_log, daemon=True).start()
        self.socket = websocket.create_connection(address, timeout=timeout, suppress_origin=True)
        self.next_id = 0
        self.events = []

    def _devtools_address(self, timeout):
        deadline = time.monotonic() + timeout
        pending = b""
        while True:
            left = deadline - time.monotonic()
            if left <= 0 or not select.select([self.process.stderr], [], [], left)[0]:
                raise DevToolsError("Chromium did not open its DevTools port:\n" + "\n".join(self.log))
            chunk = os.read(self.process.stderr.fileno(), 4096)
            if not chunk:
                raise DevToolsError("Chromium ended at start:\n" + "\n".join(self.log))
            pending += chunk
            *lines, pending = pending.split(b"\n")
            for line in lines:
                text = line.decode("utf-8", "replace")
                self.log.append(text)
                if text.startswith("DevTools listening on "):
                    return text[len("DevTools listening on "):].strip()

    def _keep_log(self):
        for line in self.process.stderr:
            self.log.append(line.decode("utf-8", "replace").rstrip())

    def call(self, method, session=None, timeout=30.0, **params):
        """Sends one command and returns its result; events that come
        first are kept for wait_event."""
        self.next_id += 1
        message = {"id": self.next_id, "method": method, "params": params}
        if session:
            message["sessionId"] = session
        self.socket.send(json.dumps(message))
        deadline = time.monotonic() + timeout
        while True:
            reply = self._receive(deadline, method)
            if reply.get("id") == self.next_id:
                if "error" in reply:
                    raise DevToolsError("%s: %s" % (method, reply["error"]))
                return reply.get("result", {})
            if "method" in reply:
                self.events.append(reply)

    def wait_event(self, method, session=None, timeout=30.0):
        """The next event of that name (for that session), kept or to come."""
        deadline = time.monotonic() + timeout
        while True:
            for i, event in enumerate(self.events):
                if event["method"] == method and (session is None or event.get("sessionId") == session):
                    return self.events.pop(i)
            reply = self._receive(deadline, method)
            if "method" in reply:
                self.events.append(reply)

    def _receive(self, deadline, what):
        left = deadline - time.monotonic()
        if left <= 0:
            raise DevToolsError("no answer for " + what)
        self.socket.settimeout(left)
        try:
            return json.loads(self.socket.recv())
        except websocket.WebSocketTimeoutException:
            raise DevToolsError("no answer for " + what) from None

    def open_page(self, url, width=1024, height=768):
        """A new tab at url, loaded; returns its Page."""
        target = self.call("Target.createTarget", url="about:blank")["targetId"]
        session = self.call("Target.attachToTarget", targetId=target, flatten=True)["sessionId"]
        page = Page(self, target, session)
        page.call("Page.enable")
        page.call("Runtime.enable")
        page.call("Emulation.setDeviceMetricsOverride", width=width, height=height, deviceScaleFactor=1,
                  mobile=False)
        page.call("Page.navigate", url=url)
        self.wait_event("Page.loadEventFired", session)
        return page

    def close(self):
        try:
            self.socket.close()
        except OSError:
            pass
        if self.process.poll() is None:
            os.killpg(self.process.pid, 15)
            try:
                self.process.wait(timeout=10)
            except subprocess.TimeoutExpired:
                os.killpg(self.process.pid, 9)
                self.process.wait()
        shutil.rmtree(self.profile, ignore_errors=True)


class Page:
    """One tab of the browser."""

    def __init__(self, browser, target, session):
        self.browser = browser
        self.target = target
        self.session = session

    def call(self, method, timeout=30.0, **params):
        return self.browser.call(method, session=self.session, timeout=timeout, **params)

    def evaluate(self, expression, timeout=30.0):
        """The value of a JavaScript expression; a promise is awaited."""
        result = self.call("Runtime.evaluate", timeout=timeout + 5, expression=expression, awaitPromise=True,
                           returnByValue=True)
        if "exceptionDetails" in result:
            details = result["exceptionDetails"]
            text = details.get("exception", {}).get("description") or details.get("text")
            raise DevToolsError("in the page: %s" % text)
        return result["result"].get("value")

    def press(self, key, code=None, text=None, key_code=0):
        """One key pressed and released, as the keyboard sends it."""
        down = {"type": "keyDown", "key": key, "code": code or key, "windowsVirtualKeyCode": key_code}
        if text is not None:
            down["text"] = text
            down["unmodifiedText"] = text
        self.call("Input.dispatchKeyEvent", **down)
        self.call("Input.dispatchKeyEvent", type="keyUp", key=key, code=code or key,
                  windowsVirtualKeyCode=key_code)

    def type_text(self, text):
        """Typed key by key, each character as the key of a keyboard layout
        that has it (xterm.js's screen-reader mode takes no text entered
        any other way)."""
        for character in text:
            if character == "\r":
                self.press("Enter", "Enter", "\r", 13)
            elif character == " ":
                self.press(" ", "Space", " ", 32)
            elif character.isascii() and character.isalnum():
                code = ("Digit" + character) if character.isdigit() else ("Key" + character.upper())
                self.press(character, code, character, ord(character.upper()))
            else:
                self.press(character, "", character, 0)

    def screenshot(self, selector):
        """A PNG of the element the CSS selector names."""
        box = self.evaluate("(() => { const r = document.querySelector(%s).getBoundingClientRect();"
                            " return [r.x, r.y, r.width, r.height]; })()" % json.dumps(selector))
        clip = {"x": box[0], "y": box[1], "width": box[2], "height": box[3], "scale": 1}
        data = self.call("Page.captureScreenshot", format="png", clip=clip)["data"]
        return base64.b64decode(data)

    def close(self):
        self.browser.call("Target.closeTarget", targetId=self.target)
