"""Callers in a real browser: Debian's Chromium, headless, on the page that
scripts/sample-web.sh serves, typing at the door through xterm.js and
websockify; then the board's files as the visit left them.

    web_caller_test.py SOURCE_DIR DOOR WEB_DIR ARTEFACT_DIR [TEST]

Exits 77 (skipped) when Chromium, websockify or the Python modules are
missing. With KAYSTASH_UPDATE_REFERENCE=1 the first screen's screenshot
becomes the new reference (tests/web/first-screen.png)."""

import os
import shutil
import struct
import sys
import tempfile
import unittest

SOURCE, DOOR, WEB, ARTEFACTS = sys.argv[1:5]
REFERENCE = os.path.join(SOURCE, "tests/web/first-screen.png")

try:
    import websocket  # noqa: F401  (Debian's python3-websocket)
    from PIL import Image  # noqa: F401  (Debian's python3-pil)
    import devtools
    import sample_web
    import screen_image
except ImportError as missing:
    print("skipped: %s (scripts/install-deps.sh browser installs it)" % missing)
    sys.exit(77)
for tool in ("websockify", "systemd-socket-activate"):
    if not shutil.which(tool):
        print("skipped: no %s (scripts/install-deps.sh installs it)" % tool)
        sys.exit(77)
if not os.path.isfile(os.path.join(WEB, "xterm.js")):
    print("skipped: no web page in %s (contrib/web/node_modules is missing: scripts/install-deps.sh)" % WEB)
    sys.exit(77)
if not devtools.chromium_path():
    print("skipped: no chromium (scripts/install-deps.sh browser installs it)")
    sys.exit(77)

USER_RECORD = 400
JOHN_DOE = 1  # the second USERS record
CREDIT = 396  # kbyte_credit, a word in the record
BANK_RECORD = 64
BALANCE = 25


def credit_of_john_doe(board):
    with open(os.path.join(board, "PCB/MAIN/USERS"), "rb") as users:
        record = users.read()[JOHN_DOE * USER_RECORD:(JOHN_DOE + 1) * USER_RECORD]
    return struct.unpack_from("<H", record, CREDIT)[0]


def bank(board):
    """(name, balance) of each record of KAYSTASH.DAT."""
    with open(os.path.join(board, "KAYSTASH.DAT"), "rb") as file:
        data = file.read()
    return [(data[i:i + 25].decode("ascii").rstrip(), struct.unpack_from("<i", data, i + BALANCE)[0])
            for i in range(0, len(data), BANK_RECORD)]


def caller_log(board):
    # The node's own caller log: line 30's name with the node number after it.
    with open(os.path.join(board, "PCB/MAIN/CALLER1"), "rb") as log:
        return log.read().decode("cp437")


class WebCaller(unittest.TestCase):
    def setUp(self):
        self.folder = tempfile.mkdtemp(prefix="kaystash-web-")
        self.board = os.path.join(self.folder, "board")
        self.bridge = sample_web.SampleWeb(SOURCE, DOOR, WEB, self.board)
        self.addCleanup(shutil.rmtree, self.folder, True)
        self.addCleanup(self.bridge.stop)
        self.browser = devtools.Browser()
        self.addCleanup(self.browser.close)

    def open_visit(self):
        page = self.browser.open_page(self.bridge.url)
        rows = sample_web.wait_for_screen(page, "Command? ")
        self.assertIn("Welcome to Kaystash, the Kaystash Door!", rows)
        return page

    def test_a_visit_deposits_and_ends_with_the_page_saying_so(self):
        page = self.open_visit()
        # Box drawing and blocks typed at the prompt come back through the
        # door's CP437 as the same glyphs, in the page's font.
        page.type_text("╔═╗ ░▒▓")
        rows = sample_web.wait_for_screen(page, "Command? ╔═╗ ░▒▓")
        self.compare_first_screen(page, rows)

        # A second caller meanwhile finds the one node taken.
        other = self.browser.open_page(self.bridge.url)
        sample_web.wait_for_notice(other, "busy")
        self.assertNotIn("Command?", "".join(sample_web.wait_for_screen(other, "")))
        other.close()

        # The editing keys as the door knows them: Backspace rubs out, Tab
        # fills with blanks to a multiple of 4, Esc erases the line.
        for _ in range(4):
            page.press("Backspace", "Backspace", None, 8)
        page.type_text("x")
        sample_web.wait_for_screen(page, "Command? ╔═╗x")
        page.press("Tab", "Tab", None, 9)
        page.type_text("y")
        sample_web.wait_for_screen(page, "Command? ╔═╗x    y")
        page.press("Escape", "Escape", None, 27)
        page.type_text("D 100\r")
        rows = sample_web.wait_for_screen(page, "Kaystash Deposit: 100, Balance: 100")
        self.assertTrue(any(row.rstrip().endswith("Command? D 100") for row in rows), rows)
        page.type_text("Q\r")
        notice = sample_web.wait_for_notice(page, "closed")
        self.assertIn("the visit has ended", notice)

        self.assertEqual(self.bridge.visits_ended(2), [0, 0], self.bridge.output())
        self.assertEqual(bank(self.board), [("JOHN DOE", 100)])
        self.assertEqual(credit_of_john_doe(self.board), 150)
        log = caller_log(self.board)
        self.assertIn("Kaystash Deposit: 100, Balance: 100", log)
        self.assertNotIn("Carrier Lost", log)

    def test_a_tab_closed_mid_visit_is_a_lost_carrier(self):
        page = self.open_visit()
        page.type_text("D 100\r")
        sample_web.wait_for_screen(page, "Kaystash Deposit: 100, Balance: 100")
        page.close()

        self.assertEqual(self.bridge.visits_ended(1), [0], self.bridge.output())
        self.assertEqual(bank(self.board), [("JOHN DOE", 100)])
        self.assertEqual(credit_of_john_doe(self.board), 150)
        log = caller_log(self.board)
        self.assertIn("Kaystash Deposit: 100, Balance: 100", log)
        self.assertIn("Carrier Lost", log)

    def compare_first_screen(self, page, rows):
        shot_bytes = page.screenshot(".xterm-screen")
        os.makedirs(ARTEFACTS, exist_ok=True)
        with open(os.path.join(ARTEFACTS, "first-screen.png"), "wb") as kept:
            kept.write(shot_bytes)
        if os.environ.get("KAYSTASH_UPDATE_REFERENCE") == "1":
            shutil.copyfile(os.path.join(ARTEFACTS, "first-screen.png"), REFERENCE)
        shot = screen_image.load(shot_bytes)
        with open(REFERENCE, "rb") as file:
            reference = screen_image.load(file.read())
        # The minutes used and left may have turned, and the cursor blinks.
        prompt_row = next(i for i, row in enumerate(rows) if "Command? " in row)
        cursor = len(rows[prompt_row].rstrip())
        masked = {(column, prompt_row) for column in range(18)} | {(cursor, prompt_row)}
        cells = screen_image.differing_cells(shot, reference, masked)
        if cells:
            screen_image.difference_picture(shot, reference).save(os.path.join(ARTEFACTS, "first-screen-diff.png"))
        self.assertIsNotNone(cells, "the screenshot is %s, the reference %s" % (shot.size, reference.size))
        self.assertEqual(cells, [], "cells unlike the reference (column, row); see %s" % ARTEFACTS)


if __name__ == "__main__":
    unittest.main(argv=[sys.argv[0]] + sys.argv[5:], verbosity=2)
