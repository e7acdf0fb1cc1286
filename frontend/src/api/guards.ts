// Shapes of the service's answers, checked where they enter the page. A field of the wrong type
// counts as missing and a list keeps only its records, so the readers' empty states and texts apply
// instead of a crash deep in a component.

export type Guard<T> = (value: unknown) => T | undefined;

export const text: Guard<string> = (value) => (typeof value === "string" ? value : undefined);

export const number: Guard<number> = (value) => (typeof value === "number" && Number.isFinite(value) ? value : undefined);

export const boolean: Guard<boolean> = (value) => (typeof value === "boolean" ? value : undefined);

/** Ids come as texts or numbers. */
export const id: Guard<string | number> = (value) => text(value) ?? number(value);

export function isRecord(value: unknown): value is Record<string, unknown> {
  return value !== null && typeof value === "object" && !Array.isArray(value);
}

type Fields<T> = { [K in keyof T]-?: Guard<NonNullable<T[K]>> };

/** A record of the listed fields that passed their guards; anything but a record reads as an empty one. */
export function record<T extends object>(fields: Fields<T>): (value: unknown) => T {
  return (value) => {
    const source = isRecord(value) ? value : {};
    const result: Record<string, unknown> = {};
    for (const key of Object.keys(fields) as Array<keyof T & string>) {
      const checked = fields[key](source[key]);
      if (checked !== undefined) result[key] = checked;
    }
    return result as T;
  };
}

/** The guard of a nested record: present only when the value is a record. */
export function nested<T extends object>(read: (value: unknown) => T): Guard<T> {
  return (value) => (isRecord(value) ? read(value) : undefined);
}

/** The records of a list; an absent or non-list value gives an empty list. */
export function listOf<T extends object>(read: (value: unknown) => T): (value: unknown) => T[] {
  return (value) => (Array.isArray(value) ? value.filter(isRecord).map(read) : []);
}
