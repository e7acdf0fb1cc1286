// Starts a service in this process on a free port for one test file; talks to it through the
// shared test client, like the client does.
import { createService } from "../lib/app.mjs";
import { serviceClient } from "../harness.mjs";

export { errorOf, sleep } from "../harness.mjs";

export async function startService(options = {}) {
  const lines = [];
  const service = createService({ seed: "empty", ...options, log: (line) => lines.push(line) });
  const port = await service.listen(0);
  const client = serviceClient(`http://127.0.0.1:${port}`);
  const { call } = client;

  return {
    service,
    base: client.base,
    lines,
    call,
    get: (path, token) => call("GET", path, { token }),
    post: (path, body = {}, token) => call("POST", path, { body, token }),
    scenario: async (settings) => {
      const r = await call("POST", "/__dev/scenario", { body: settings });
      if (r.status !== 200) throw new Error(`scenario refused: ${r.text}`);
      return r.json;
    },
    // A ready user with a fresh session, made through the control API.
    user: async (fields) => {
      const r = await call("POST", "/__dev/users", { body: { password: "secret-123", ...fields, session: true } });
      if (r.status !== 200) throw new Error(`user refused: ${r.text}`);
      return { ...r.json.user, session: r.json.session, token: r.json.session.access_token };
    },
    close: () => service.close(),
  };
}
