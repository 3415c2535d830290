// The serial terminal over the board's WebSocket console: received text is appended, the
// console's title and erase-line sequences are handled, typed text goes out with CR for Enter.
const terminal = document.getElementById("terminal");
const state = document.getElementById("state");
let socket = null;
let pending = "";

function show(text) {
  pending += text;
  for (;;) {
    const esc = pending.indexOf("\x1b");
    if (esc < 0) { append(pending); pending = ""; return; }
    append(pending.slice(0, esc));
    pending = pending.slice(esc);
    const title = pending.match(/^\x1b\]0;([^\x1b\x07]*)(\x1b\\|\x07)/);
    if (title) { document.getElementById("title").textContent = title[1]; pending = pending.slice(title[0].length); continue; }
    const erase = pending.match(/^\x1b\[K/);
    if (erase) { eraseLine(); pending = pending.slice(erase[0].length); continue; }
    const other = pending.match(/^\x1b(\[[0-9;]*[A-Za-z]|\][^\x07\x1b]*(\x07|\x1b\\))/);
    if (other) { pending = pending.slice(other[0].length); continue; }
    if (pending.length > 64) { append(pending); pending = ""; }
    return;  // wait for the rest of the sequence
  }
}

function append(text) {
  if (!text) return;
  for (const ch of text.replace(/\r\n/g, "\n")) {
    if (ch === "\b") terminal.textContent = terminal.textContent.slice(0, -1);
    else if (ch !== "\r") terminal.textContent += ch;
  }
  terminal.scrollTop = terminal.scrollHeight;
}

function eraseLine() {
  const text = terminal.textContent;
  terminal.textContent = text.slice(0, text.lastIndexOf("\n") + 1);
}

function send(text) {
  if (socket && socket.readyState === WebSocket.OPEN) socket.send(text);
}

function connect() {
  socket = new WebSocket(`ws://${location.host}/lm/serial/`);
  socket.onopen = () => { state.textContent = "connected"; };
  socket.onmessage = (e) => show(e.data);
  socket.onclose = () => { state.textContent = "disconnected"; setTimeout(connect, 2000); };
}

document.getElementById("input").addEventListener("keydown", (e) => {
  if (e.key === "Enter") { send(e.target.value + "\r"); e.target.value = ""; e.preventDefault(); }
  else if (e.key === "Backspace" && e.target.value === "") { send("\b"); }
});
document.getElementById("ctrl-c").onclick = () => send("\x03");
document.getElementById("ctrl-d").onclick = () => send("\x04");
document.getElementById("ctrl-b").onclick = () => send("\x02");
connect();
