// The page around the board: its serial console on a small terminal, its keyboard, and its
// state directory (the flash areas, the drive among them) kept in the browser's IndexedDB.
//
// The firmware runs in workers (the board's threads); the console's bytes pass through the
// page's standard streams: reads of an empty keyboard say "try again", every byte written is
// shown at once.
"use strict";

const STATE_DIR = "/board";

// ---------------------------------------------------------------------------------------------
// The terminal: lines of text, a cursor, and the control sequences the board sends (carriage
// return, line feed, backspace, cursor moves along the line, erase in line, the title).

class Terminal {
  constructor(element, onTitle) {
    this.element = element;
    this.onTitle = onTitle;
    this.lines = [[]];
    this.row = 0;
    this.col = 0;
    this.state = "text";
    this.params = "";
    this.osc = "";
    this.decoder = new TextDecoder("utf-8");
    this.pending = [];
    this.scheduled = false;
    this.maxLines = 2000;
  }

  writeByte(byte) {
    this.pending.push(byte);
    if (!this.scheduled) {
      this.scheduled = true;
      setTimeout(() => this.flush(), 0);
    }
  }

  flush() {
    this.scheduled = false;
    const text = this.decoder.decode(new Uint8Array(this.pending), {stream: true});
    this.pending = [];
    for (const ch of text) {
      this.feed(ch);
    }
    this.render();
  }

  line() {
    while (this.lines.length <= this.row) {
      this.lines.push([]);
    }
    return this.lines[this.row];
  }

  feed(ch) {
    switch (this.state) {
      case "esc":
        if (ch === "[") {
          this.state = "csi";
          this.params = "";
        } else if (ch === "]") {
          this.state = "osc";
          this.osc = "";
        } else {
          this.state = "text";
        }
        return;
      case "csi":
        if (ch >= "@" && ch <= "~") {
          this.csi(ch, this.params);
          this.state = "text";
        } else {
          this.params += ch;
        }
        return;
      case "osc":
        if (ch === "\x07" || ch === "\\") {
          const semi = this.osc.indexOf(";");
          this.onTitle(semi >= 0 ? this.osc.slice(semi + 1).replace(/\x1b$/, "") : this.osc);
          this.state = "text";
        } else {
          this.osc += ch;
        }
        return;
    }
    if (ch === "\x1b") {
      this.state = "esc";
    } else if (ch === "\r") {
      this.col = 0;
    } else if (ch === "\n") {
      this.row++;
      this.line();
      if (this.lines.length > this.maxLines) {
        this.lines.splice(0, this.lines.length - this.maxLines);
        this.row = this.lines.length - 1;
      }
    } else if (ch === "\b") {
      this.col = Math.max(0, this.col - 1);
    } else if (ch === "\x07") {
      // the bell: nothing to show
    } else if (ch >= " " || ch === "\t") {
      const line = this.line();
      while (line.length < this.col) {
        line.push(" ");
      }
      line[this.col++] = ch;
    }
  }

  csi(final, params) {
    const n = parseInt(params, 10);
    const line = this.line();
    switch (final) {
      case "D":
        this.col = Math.max(0, this.col - (isNaN(n) ? 1 : n));
        break;
      case "C":
        this.col += isNaN(n) ? 1 : n;
        break;
      case "G":
        this.col = Math.max(0, (isNaN(n) ? 1 : n) - 1);
        break;
      case "K":
        if (isNaN(n) || n === 0) {
          line.length = Math.min(line.length, this.col);
        } else if (n === 1) {
          for (let i = 0; i < Math.min(this.col, line.length); i++) line[i] = " ";
        } else {
          line.length = 0;
        }
        break;
      case "J":
        if (n === 2) {
          this.lines = [[]];
          this.row = 0;
          this.col = 0;
        }
        break;
    }
  }

  text() {
    return this.lines.map((l) => l.join("")).join("\n");
  }

  render() {
    const el = this.element;
    const atBottom = el.scrollTop + el.clientHeight >= el.scrollHeight - 4;
    const before = this.lines.slice(0, this.row).map((l) => l.join("")).join("\n");
    const cur = this.line();
    const head = cur.slice(0, this.col).join("").padEnd(this.col, " ");
    const under = cur[this.col] || " ";
    const tail = cur.slice(this.col + 1).join("");
    const after = this.lines.slice(this.row + 1).map((l) => l.join("")).join("\n");
    el.textContent = "";
    el.append(before + (this.row > 0 ? "\n" : "") + head);
    const cursor = document.createElement("span");
    cursor.className = "cursor";
    cursor.textContent = under;
    el.append(cursor, tail + (after ? "\n" + after : ""));
    if (atBottom) {
      el.scrollTop = el.scrollHeight;
    }
  }
}

// ---------------------------------------------------------------------------------------------
// The keyboard: keys become the bytes a serial terminal sends.

const KEY_SEQUENCES = {
  Enter: "\r", Backspace: "\x7f", Tab: "\t", Escape: "\x1b",
  ArrowUp: "\x1b[A", ArrowDown: "\x1b[B", ArrowRight: "\x1b[C", ArrowLeft: "\x1b[D",
  Home: "\x1b[H", End: "\x1b[F", Delete: "\x1b[3~",
};

const input = [];
const encoder = new TextEncoder();

function send(text) {
  for (const b of encoder.encode(text)) {
    input.push(b);
  }
}

function keyBytes(event) {
  if (event.ctrlKey && !event.altKey && event.key.length === 1) {
    const code = event.key.toUpperCase().charCodeAt(0);
    // Ctrl-] is the simulator's escape back to the host terminal; a page has none to go back
    // to, so the key would only stop the board.
    if (code >= 0x40 && code <= 0x5f && code !== 0x5d) {
      return String.fromCharCode(code & 0x1f);
    }
    return null;
  }
  if (KEY_SEQUENCES[event.key] !== undefined) {
    return KEY_SEQUENCES[event.key];
  }
  if (event.key.length === 1 && !event.metaKey) {
    return event.key;
  }
  return null;
}

// ---------------------------------------------------------------------------------------------
// The board.

const terminalElement = document.getElementById("terminal");
const statusElement = document.getElementById("status");
const savedElement = document.getElementById("saved");
const terminal = new Terminal(terminalElement, (title) => { statusElement.textContent = title; });

terminalElement.addEventListener("keydown", (event) => {
  const bytes = keyBytes(event);
  if (bytes !== null) {
    send(bytes);
    event.preventDefault();
  }
});
terminalElement.addEventListener("paste", (event) => {
  send(event.clipboardData.getData("text").replace(/\r?\n/g, "\r"));
  event.preventDefault();
});

// The drive lives in the state directory; what changed there goes to IndexedDB once a second.
let saving = false;
let saves = 0;
function save() {
  if (saving || !Module.FS) {
    return;
  }
  saving = true;
  Module.FS.syncfs(false, (err) => {
    saving = false;
    if (err) {
      savedElement.textContent = "the drive could not be saved: " + err;
      return;
    }
    saves++;
    savedElement.textContent = "drive saved " + new Date().toLocaleTimeString();
  });
}

var Module = {
  arguments: ["--state", STATE_DIR],
  preRun: [function () {
    const FS = Module.FS;
    FS.mkdir(STATE_DIR);
    FS.mount(FS.filesystems.IDBFS, {}, STATE_DIR);
    Module.addRunDependency("board-state");
    FS.syncfs(true, (err) => {
      if (err) {
        savedElement.textContent = "the browser's storage is not available: " + err;
      }
      Module.removeRunDependency("board-state");
    });
    FS.init(() => (input.length ? input.shift() : undefined),
            (byte) => { if (byte !== null) terminal.writeByte(byte); },
            (byte) => { if (byte !== null && byte === 10) console.log("lumora: " + stderrLine.splice(0).join("")); else if (byte !== null) stderrLine.push(String.fromCharCode(byte)); });
  }],
  onRuntimeInitialized: function () {
    statusElement.textContent = "running";
    terminalElement.focus();
    setInterval(save, 1000);
  },
  onExit: function (code) {
    save();
    statusElement.textContent = "the board stopped (" + code + ")";
  },
};
const stderrLine = [];

// For people at the browser's console and for tests: type, read the screen, count saves.
window.lumoraBoard = {
  send,
  screenText: () => terminal.text(),
  saves: () => saves,
};

// ---------------------------------------------------------------------------------------------
// The drive as a USB host sees it: the page lists, uploads, downloads, edits and deletes files
// through the board's host port, so that saving code.py reloads it as saving over USB does.

const PAGE_DIR = "/tmp/page";
const driveStatus = document.getElementById("drive-status");
const filesBody = document.querySelector("#files tbody");
const editor = document.getElementById("editor");
const editorText = document.getElementById("text");
const editingName = document.getElementById("editing");

function pause(ms) {
  return new Promise((resolve) => setTimeout(resolve, ms));
}

let driveQueue = Promise.resolve();

// The page's own scratch folder (in memory) for what passes to and from the drive.
function pageDir() {
  try { Module.FS.mkdir(PAGE_DIR); } catch (e) { /* there already */ }
  return PAGE_DIR;
}

// Runs one `usb` operation on the board's drive; resolves with its exit status.
function driveOperation(command, a, b, out) {
  const run = async () => {
    while (Module.ccall("lumora_drive_start", "number", ["string", "string", "string", "string"],
                        [command, a || "", b || "", out || ""]) !== 0) {
      await pause(50);
    }
    let status;
    while ((status = Module.ccall("lumora_drive_status", "number", [], [])) === -1) {
      await pause(20);
    }
    return status;
  };
  const next = driveQueue.then(run, run);
  driveQueue = next.catch(() => {});
  return next;
}

async function listFiles() {
  const out = pageDir() + "/listing.txt";
  if (await driveOperation("ls", "/", "", out) !== 0) {
    driveStatus.textContent = "the drive could not be listed";
    return [];
  }
  const text = new TextDecoder().decode(Module.FS.readFile(out));
  const files = [];
  for (const line of text.split("\n")) {
    const m = /^\s*(\d+)\s+\S+ \S+\s\s(.+)$/.exec(line);
    if (m) {
      files.push({name: m[2], size: Number(m[1]), directory: m[2].endsWith("/")});
    }
  }
  showFiles(files);
  driveStatus.textContent = files.length + " entries";
  return files;
}

function button(label, action) {
  const b = document.createElement("button");
  b.textContent = label;
  b.addEventListener("click", action);
  return b;
}

function showFiles(files) {
  filesBody.textContent = "";
  for (const file of files) {
    const row = document.createElement("tr");
    row.dataset.name = file.name;
    const name = document.createElement("td");
    name.textContent = file.name;
    const size = document.createElement("td");
    size.textContent = file.directory ? "" : String(file.size);
    const actions = document.createElement("td");
    if (!file.directory) {
      actions.append(button("Download", () => downloadFile(file.name)), button("Edit", () => editFile(file.name)),
                     button("Delete", () => deleteFile(file.name)));
    }
    row.append(name, size, actions);
    filesBody.append(row);
  }
}

async function readFile(name) {
  const local = pageDir() + "/download";
  if (await driveOperation("cp", ":" + name, local) !== 0) {
    throw new Error(name + " could not be read from the drive");
  }
  return Module.FS.readFile(local);
}

async function writeFile(name, bytes) {
  const local = pageDir() + "/upload";
  Module.FS.writeFile(local, bytes);
  const status = await driveOperation("cp", local, ":" + name);
  driveStatus.textContent = status === 0 ? name + " saved" : name + " could not be written (see the console)";
  return status === 0;
}

async function downloadFile(name) {
  const bytes = await readFile(name);
  const link = document.createElement("a");
  link.href = URL.createObjectURL(new Blob([bytes]));
  link.download = name.split("/").pop();
  link.click();
  setTimeout(() => URL.revokeObjectURL(link.href), 1000);
}

async function editFile(name) {
  editorText.value = new TextDecoder().decode(await readFile(name));
  editingName.textContent = name;
  editor.hidden = false;
  editorText.focus();
}

async function deleteFile(name) {
  await driveOperation("rm", name);
  await listFiles();
}

document.getElementById("refresh").addEventListener("click", listFiles);
document.getElementById("close").addEventListener("click", () => { editor.hidden = true; });
document.getElementById("save").addEventListener("click", async () => {
  await writeFile(editingName.textContent, new TextEncoder().encode(editorText.value));
  await listFiles();
});
document.getElementById("upload").addEventListener("change", async (event) => {
  for (const file of event.target.files) {
    await writeFile(file.name, new Uint8Array(await file.arrayBuffer()));
  }
  event.target.value = "";
  await listFiles();
});

window.lumoraBoard.drive = {list: listFiles, read: readFile, write: writeFile};
