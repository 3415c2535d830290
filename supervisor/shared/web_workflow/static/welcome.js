(async () => {
  const device = document.getElementById("device");
  try {
    const v = await (await fetch("/lm/version.json")).json();
    device.textContent = `Lumora ${v.version} (${v.build_date}) on ${v.board_id}` +
      (v.ip ? `, at ${v.ip}:${v.port}` : "") + (v.hostname ? `, ${v.hostname}` : "");
  } catch (e) {
    device.textContent = "The board did not answer.";
  }
  try {
    const d = await (await fetch("/lm/devices.json")).json();
    const list = document.getElementById("devices");
    for (const other of d.devices) {
      const item = document.createElement("li");
      item.textContent = `${other.hostname} ${other.ip}:${other.port}`;
      list.appendChild(item);
    }
    if (d.total === 0) {
      const item = document.createElement("li");
      item.textContent = "None found.";
      list.appendChild(item);
    }
  } catch (e) { /* no list */ }
})();
