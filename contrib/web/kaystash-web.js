// The caller's side of the web bridge: an 80 by 25 xterm.js terminal joined
// to the door by a WebSocket on the host and path this page came from
// (websockify carries it to the door's raw socket). The door speaks UTF-8
// here, so bytes go both ways as they are.
'use strict';

(function () {
    const columns = 80;
    const rows = 25;
    const fontFamily = '"Kaystash DejaVu Sans Mono", monospace';

    // The PC's sixteen text colours, in ANSI's order, as the local console
    // shows them; bold is the bright half, never a heavier face.
    const pcColours = {
        foreground: '#aaaaaa',
        background: '#000000',
        cursor: '#aaaaaa',
        cursorAccent: '#000000',
        black: '#000000',
        red: '#aa0000',
        green: '#00aa00',
        yellow: '#aa5500',
        blue: '#0000aa',
        magenta: '#aa00aa',
        cyan: '#00aaaa',
        white: '#aaaaaa',
        brightBlack: '#555555',
        brightRed: '#ff5555',
        brightGreen: '#55ff55',
        brightYellow: '#ffff55',
        brightBlue: '#5555ff',
        brightMagenta: '#ff55ff',
        brightCyan: '#55ffff',
        brightWhite: '#ffffff',
    };

    // kaystash-node's whole answer to a connection it starts no door for
    // (door/node_launcher.h). The page compares everything the connection
    // brought with these: a visit begins with the door's own screen and is
    // never one of them, so a busy node is told from an ended visit by
    // what was said, not by how soon the line closed.
    const launcherReplies = new Map([
        ['All nodes are busy; please call again later.\r\n', 'busy'],
        ['Sorry, the door cannot be started now; please call again later.\r\n', 'unavailable'],
    ]);
    const longestReply = Math.max(...Array.from(launcherReplies.keys(), (text) => text.length));

    const notice = document.getElementById('notice');
    const screen = document.getElementById('terminal');

    function say(text, closed) {
        notice.textContent = text;
        notice.classList.toggle('closed', closed);
    }

    // The font's cell at 100px, to choose the largest whole size at which
    // 80 by 25 fits the window.
    function cellAt100px() {
        const probe = document.createElement('span');
        probe.style.fontFamily = fontFamily;
        probe.style.fontSize = '100px';
        probe.style.lineHeight = 'normal';
        probe.style.position = 'absolute';
        probe.style.visibility = 'hidden';
        probe.style.whiteSpace = 'pre';
        probe.textContent = 'W'.repeat(10);
        document.body.appendChild(probe);
        const box = probe.getBoundingClientRect();
        probe.remove();
        return { width: box.width / 10, height: box.height };
    }

    function fittingSize(cell) {
        const width = (window.innerWidth - 32) / (columns * cell.width / 100);
        const height = (window.innerHeight - 64) / (rows * cell.height / 100);
        return Math.max(8, Math.min(28, Math.floor(Math.min(width, height))));
    }

    function start() {
        const cell = cellAt100px();
        const term = new Terminal({
            cols: columns,
            rows: rows,
            fontFamily: fontFamily,
            fontSize: fittingSize(cell),
            fontWeight: 'normal',
            fontWeightBold: 'normal',
            drawBoldTextInBrightColors: true,
            letterSpacing: 0,
            lineHeight: 1,
            scrollback: 0,
            cursorBlink: true,
            // The screen's text kept as text in the page for screen readers.
            screenReaderMode: true,
            theme: pcColours,
        });
        term.open(screen);
        window.addEventListener('resize', () => {
            term.options.fontSize = fittingSize(cell);
        });

        const directory = location.pathname.replace(/[^/]*$/, '');
        const scheme = location.protocol === 'https:' ? 'wss:' : 'ws:';
        const socket = new WebSocket(scheme + '//' + location.host + directory, ['binary']);
        socket.binaryType = 'arraybuffer';
        const encoder = new TextEncoder();
        const decoder = new TextDecoder();
        let opened = false;
        // The connection's first characters, kept until they are longer
        // than any reply of the launcher's.
        let received = '';

        socket.addEventListener('open', () => {
            opened = true;
            say('Connected. Close this tab to hang up.', false);
            term.focus();
        });
        socket.addEventListener('message', (event) => {
            const bytes = new Uint8Array(event.data);
            if (received.length <= longestReply) {
                received += decoder.decode(bytes, { stream: true });
            }
            term.write(bytes);
        });
        socket.addEventListener('close', (event) => {
            term.options.disableStdin = true;
            term.options.cursorBlink = false;
            term.blur();
            const reply = launcherReplies.get(received);
            if (!opened) {
                say('Connection closed: the board could not be reached. Reload the page to try again.', true);
            } else if (reply === 'busy') {
                say('Connection closed: every node is busy with another caller. Try again in a while.', true);
            } else if (event.code === 1011 || reply === 'unavailable') {
                say('Connection closed: the door is not running. Try again later.', true);
            } else if (received === '') {
                say('Connection closed: the board hung up without a word. Try again in a while.', true);
            } else {
                say('Connection closed: the visit has ended. Reload the page to call again.', true);
            }
        });
        term.onData((data) => {
            if (socket.readyState === WebSocket.OPEN) {
                socket.send(encoder.encode(data));
            }
        });
    }

    // xterm.js measures its cell when it opens, so the font comes first.
    document.fonts.load('16px ' + fontFamily).then(start, start);
})();
