// A refusal is the service saying "no" on purpose: it becomes an error record
// {"error":{"code","message","detail"}} with its HTTP status. Anything else thrown
// while answering is a bug and becomes a 500.

export class Refusal extends Error {
  constructor(status, code, message, detail = null) {
    super(message);
    this.name = "Refusal";
    this.status = status;
    this.code = code;
    this.detail = detail;
  }

  body() {
    return { error: { code: this.code, message: this.message, detail: this.detail ?? this.message } };
  }
}

export function refuse(status, code, message, detail = null) {
  return new Refusal(status, code, message, detail);
}
