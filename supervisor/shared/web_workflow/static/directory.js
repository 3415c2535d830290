// The file browser: the directory comes from the URL's fragment ("#/lib/"); every change goes
// through the board's file API and the listing is read again afterwards.
const here = () => {
  let dir = decodeURIComponent(location.hash.slice(1)) || "/";
  if (!dir.startsWith("/")) dir = "/" + dir;
  if (!dir.endsWith("/")) dir += "/";
  return dir;
};
const apiPath = (path) => "/fs" + path.split("/").map(encodeURIComponent).join("/");
const setStatus = (text) => { document.getElementById("status").textContent = text; };
let writable = false;

function cell(row, text, cls) {
  const td = document.createElement("td");
  if (cls) td.className = cls;
  if (text instanceof Node) td.appendChild(text); else td.textContent = text;
  row.appendChild(td);
  return td;
}

function button(label, action) {
  const b = document.createElement("button");
  b.textContent = label;
  b.disabled = !writable;
  b.onclick = action;
  return b;
}

async function refresh() {
  const dir = here();
  document.getElementById("where").textContent = "Files in " + dir;
  const response = await auth.fetch(apiPath(dir), { headers: { "Accept": "application/json" } });
  const body = document.getElementById("files");
  body.replaceChildren();
  if (!response.ok) { setStatus(`Cannot list ${dir}: ${response.status}`); return; }
  const listing = await response.json();
  writable = listing.writable;
  document.getElementById("notice").style.display = writable ? "none" : "block";
  for (const id of ["upload-button", "mkdir"]) document.getElementById(id).disabled = !writable;
  const free = listing.free * listing.block_size, total = listing.total * listing.block_size;
  document.getElementById("usage").textContent = `${Math.round(free / 1024)} KiB free of ${Math.round(total / 1024)} KiB`;
  if (dir !== "/") {
    const row = document.createElement("tr");
    const up = document.createElement("a");
    up.textContent = "..";
    up.href = "#" + dir.replace(/[^/]*\/$/, "");
    cell(row, up); cell(row, ""); cell(row, ""); cell(row, "");
    body.appendChild(row);
  }
  listing.files.sort((a, b) => (b.directory - a.directory) || a.name.localeCompare(b.name));
  for (const f of listing.files) {
    const row = document.createElement("tr");
    row.dataset.name = f.name;
    const link = document.createElement("a");
    link.textContent = f.name + (f.directory ? "/" : "");
    if (f.directory) link.href = "#" + dir + f.name + "/";
    else { link.href = apiPath(dir + f.name); link.download = f.name; }
    cell(row, link);
    cell(row, f.directory ? "" : String(f.file_size), "size");
    cell(row, new Date(f.modified_ns / 1e6).toLocaleString());
    const actions = cell(row, "");
    if (!f.directory) {
      const edit = document.createElement("a");
      edit.textContent = "edit";
      edit.href = "/edit/#" + dir + f.name;
      actions.appendChild(edit);
    }
    actions.appendChild(button("Rename", () => rename(dir, f)));
    actions.appendChild(button("Delete", () => remove(dir, f)));
    body.appendChild(row);
  }
  setStatus("");
}

async function rename(dir, f) {
  const name = prompt("New name for " + f.name, f.name);
  if (!name || name === f.name) return;
  const response = await auth.fetch(apiPath(dir + f.name) + (f.directory ? "/" : ""),
    { method: "MOVE", headers: { "X-Destination": apiPath(dir + name) } });
  setStatus(response.ok ? `Renamed ${f.name} to ${name}` : `Rename failed: ${response.status}`);
  refresh();
}

async function remove(dir, f) {
  if (!confirm("Delete " + f.name + (f.directory ? " and everything in it" : "") + "?")) return;
  const response = await auth.fetch(apiPath(dir + f.name) + (f.directory ? "/" : ""), { method: "DELETE" });
  setStatus(response.ok ? `Deleted ${f.name}` : `Delete failed: ${response.status}`);
  refresh();
}

async function put(path, file) {
  return auth.fetch(apiPath(path), { method: "PUT", body: file,
    headers: { "X-Timestamp": String(file.lastModified) } });
}

async function upload(files, relative) {
  const dir = here();
  for (const file of files) {
    const name = relative ? file.webkitRelativePath : file.name;
    const parent = name.includes("/") ? name.slice(0, name.lastIndexOf("/") + 1) : "";
    if (parent) await auth.fetch(apiPath(dir + parent), { method: "PUT", headers: { "X-Timestamp": String(Date.now()) } });
    setStatus(`Uploading ${name}...`);
    const response = await put(dir + name, file);
    if (!response.ok) { setStatus(`Upload of ${name} failed: ${response.status}`); return refresh(); }
  }
  setStatus(`Uploaded ${files.length} file(s)`);
  refresh();
}

document.getElementById("upload-button").onclick = () => upload(document.getElementById("upload").files, false);
document.getElementById("upload-folder").onchange = (e) => upload(e.target.files, true);
document.getElementById("mkdir").onclick = async () => {
  const name = document.getElementById("folder-name").value.trim();
  if (!name) return;
  const response = await auth.fetch(apiPath(here() + name + "/"),
    { method: "PUT", headers: { "X-Timestamp": String(Date.now()) } });
  setStatus(response.ok ? `Made ${name}` : `New folder failed: ${response.status}`);
  document.getElementById("folder-name").value = "";
  refresh();
};
window.onhashchange = refresh;
refresh();
