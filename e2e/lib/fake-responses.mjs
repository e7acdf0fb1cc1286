// A loopback stand-in for the relay's Responses API, as far as `codex exec` uses it: one
// `POST {prefix}/responses` answered with a short streamed assistant message. Every request is
// logged (method, path, headers, body) so tests can check what Codex really sent, and anything
// else is refused with 404, so a request the test did not expect shows up as a failure.
import { once } from "node:events";
import { createServer } from "node:http";

export const FAKE_TEXT = "Hello from the fake relay.";
// Larger bodies are refused; a prompt of "say hi" with Codex's instructions is far below.
const BODY_LIMIT = 8 * 1024 * 1024;

function sse(event) {
  return `event: ${event.type}\ndata: ${JSON.stringify(event)}\n\n`;
}

function streamEvents(id, model, text) {
  const message = (status, content) => ({ id: `msg_${id}`, type: "message", status, role: "assistant", content });
  const done = message("completed", [{ type: "output_text", text, annotations: [] }]);
  const response = (status, output, extra = {}) => ({
    id: `resp_${id}`,
    object: "response",
    created_at: Math.floor(Date.now() / 1000),
    status,
    model,
    output,
    ...extra,
  });
  return [
    { type: "response.created", sequence_number: 0, response: response("in_progress", []) },
    { type: "response.output_item.added", sequence_number: 1, output_index: 0, item: message("in_progress", []) },
    {
      type: "response.output_text.delta",
      sequence_number: 2,
      item_id: `msg_${id}`,
      output_index: 0,
      content_index: 0,
      delta: text,
    },
    { type: "response.output_item.done", sequence_number: 3, output_index: 0, item: done },
    {
      type: "response.completed",
      sequence_number: 4,
      response: response("completed", [done], {
        usage: {
          input_tokens: 11,
          input_tokens_details: { cached_tokens: 0 },
          output_tokens: 6,
          output_tokens_details: { reasoning_tokens: 0 },
          total_tokens: 17,
        },
      }),
    },
  ];
}

function refuse(res, status, code, message) {
  res.writeHead(status, { "content-type": "application/json" });
  res.end(JSON.stringify({ error: { type: "invalid_request_error", code, message } }));
}

/**
 * Starts the fake on 127.0.0.1 (port 0: any free one). `prefix` is the path the Responses API
 * lives under. Answers { base, port, requests, clear(), close() }; `requests` holds
 * { method, path, headers, body, status } in arrival order, body parsed as JSON when it is JSON.
 */
export async function startFakeResponses({ port = 0, prefix = "/v1", text = FAKE_TEXT } = {}) {
  const requests = [];
  let served = 0;
  const server = createServer(async (req, res) => {
    const chunks = [];
    let size = 0;
    for await (const chunk of req) {
      size += chunk.length;
      if (size <= BODY_LIMIT) chunks.push(chunk);
    }
    const raw = Buffer.concat(chunks).toString("utf8");
    let body = raw;
    try {
      if (raw) body = JSON.parse(raw);
    } catch {}
    const path = new URL(req.url, "http://fake").pathname;
    const entry = { method: req.method, path, headers: { ...req.headers }, body, status: 0 };
    requests.push(entry);
    const answer = (status, ...rest) => {
      entry.status = status;
      refuse(res, status, ...rest);
    };

    if (path !== `${prefix}/responses`) return answer(404, "not_found", `no route for ${req.method} ${path}`);
    if (req.method !== "POST") return answer(404, "not_found", `no route for ${req.method} ${path}`);
    if (size > BODY_LIMIT) return answer(413, "body_too_large", "request body too large");
    if (req.headers["content-encoding"]) {
      return answer(415, "unsupported_encoding", `content-encoding ${req.headers["content-encoding"]} is not accepted here`);
    }
    if (typeof body !== "object" || body === null || Array.isArray(body)) return answer(400, "invalid_json", "body must be a JSON object");
    if (typeof body.model !== "string" || !body.model) return answer(400, "missing_model", "model is required");
    if (body.stream !== true) return answer(400, "stream_required", "this fake only streams");

    served += 1;
    entry.status = 200;
    res.writeHead(200, { "content-type": "text/event-stream", "cache-control": "no-cache", connection: "keep-alive" });
    for (const event of streamEvents(`fake${served}`, body.model, text)) res.write(sse(event));
    res.end();
  });
  server.listen(port, "127.0.0.1");
  await once(server, "listening");
  const actual = server.address().port;
  return {
    port: actual,
    origin: `http://127.0.0.1:${actual}`,
    base: `http://127.0.0.1:${actual}${prefix}`,
    requests,
    clear() {
      requests.length = 0;
    },
    async close() {
      server.closeAllConnections();
      server.close();
      await once(server, "close");
    },
  };
}
