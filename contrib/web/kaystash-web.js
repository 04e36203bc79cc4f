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
        let opened = false;
        let answered = false;

        socket.addEventListener('open', () => {
            opened = true;
            say('Connected. Close this tab to hang up.', false);
            term.focus();
        });
        socket.addEventListener('message', (event) => {
            answered = true;
            term.write(new Uint8Array(event.data));
        });
        socket.addEventListener('close', (event) => {
            term.options.disableStdin = true;
            term.options.cursorBlink = false;
            term.blur();
            if (!opened) {
                say('Connection closed: the board could not be reached. Reload the page to try again.', true);
            } else if (event.code === 1011) {
                say('Connection closed: the door is not running. Try again later.', true);
            } else if (!answered) {
                say('Connection closed: the node is busy with another caller. Try again in a while.', true);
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
