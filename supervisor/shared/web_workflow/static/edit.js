// The offline editor: loads the file named by the URL's fragment and saves it back with PUT;
// saving code.py makes the board reload it.
const file = () => decodeURIComponent(location.hash.slice(1)) || "/code.py";
const apiPath = (path) => "/fs" + path.split("/").map(encodeURIComponent).join("/");
const status = (text) => { document.getElementById("status").textContent = text; };

async function load() {
  document.getElementById("name").textContent = file();
  const response = await auth.fetch(apiPath(file()));
  if (response.status === 404) { document.getElementById("editor").value = ""; status("New file"); return; }
  document.getElementById("editor").value = await response.text();
  status("");
}

async function save() {
  const response = await auth.fetch(apiPath(file()), { method: "PUT", body: document.getElementById("editor").value,
    headers: { "X-Timestamp": String(Date.now()) } });
  status(response.ok ? "Saved" : (response.status === 409 ? "The USB host holds the drive" : `Save failed: ${response.status}`));
}

document.getElementById("save").onclick = save;
document.addEventListener("keydown", (e) => {
  if ((e.ctrlKey || e.metaKey) && e.key === "s") { e.preventDefault(); save(); }
});
window.onhashchange = load;
load();
