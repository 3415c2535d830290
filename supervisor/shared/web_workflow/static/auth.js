// Credentials for the board's API: the password is asked for in the page when a request is
// refused, kept for this browser tab only, and sent as Basic authentication with an empty user.
const auth = {
  password() { return sessionStorage.getItem("lumora-password"); },
  header() {
    const pw = auth.password();
    return pw === null ? {} : { "Authorization": "Basic " + btoa(":" + pw) };
  },
  ask() {
    return new Promise((resolve) => {
      const form = document.getElementById("login");
      const field = document.getElementById("password");
      form.style.display = "block";
      field.focus();
      form.onsubmit = (e) => {
        e.preventDefault();
        sessionStorage.setItem("lumora-password", field.value);
        form.style.display = "none";
        resolve();
      };
    });
  },
  async fetch(url, options = {}) {
    for (;;) {
      const headers = Object.assign({}, options.headers || {}, auth.header());
      const response = await fetch(url, Object.assign({}, options, { headers }));
      if (response.status !== 401) return response;
      await auth.ask();
    }
  },
};
