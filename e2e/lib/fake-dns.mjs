// A name server on loopback that knows no name: every query gets an immediate NXDOMAIN. In a
// network namespace without a route out, a resolver whose name server cannot be reached does not
// fail fast: musl's (the Codex binary is linked with it) waits out its timeout on every lookup.
// Pointing /etc/resolv.conf at this server makes every lookup of an outside host fail at once.
// The names asked for are kept, to show which hosts a program tried.
import { createSocket } from "node:dgram";
import { once } from "node:events";

function questionName(message) {
  const labels = [];
  let at = 12;
  while (at < message.length && message[at] !== 0 && labels.length < 64) {
    const length = message[at];
    if (length > 63 || at + 1 + length > message.length) return null;
    labels.push(message.subarray(at + 1, at + 1 + length).toString("latin1"));
    at += 1 + length;
  }
  if (at + 5 > message.length) return null;
  return { name: labels.join("."), end: at + 5 };
}

export async function startFakeDns({ host = "127.0.0.1", port = 53 } = {}) {
  const names = [];
  const socket = createSocket("udp4");
  socket.on("message", (message, peer) => {
    if (message.length < 12 || message.readUInt16BE(4) !== 1) return;
    const question = questionName(message);
    if (!question) return;
    names.push(question.name);
    const header = Buffer.alloc(12);
    message.copy(header, 0, 0, 2); // the query's id
    // A response to a recursive query, recursion available, name does not exist.
    header.writeUInt16BE(0x8000 | (message.readUInt16BE(2) & 0x0100) | 0x0080 | 3, 2);
    header.writeUInt16BE(1, 4);
    socket.send(Buffer.concat([header, message.subarray(12, question.end)]), peer.port, peer.address);
  });
  socket.bind(port, host);
  await once(socket, "listening");
  return {
    names,
    async close() {
      socket.close();
      await once(socket, "close");
    },
  };
}
