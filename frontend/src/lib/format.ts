// Date and duration texts shared by every screen.

function parseDate(value: string): Date | null {
  const date = new Date(value);
  return Number.isNaN(date.getTime()) ? null : date;
}

/** Local date and time; "-" when absent, the text unchanged when it is not a date. */
export function formatDateTime(value: string | null | undefined): string {
  if (value === undefined || value === null || value === "") return "-";
  const date = parseDate(value);
  return date === null ? value : date.toLocaleString();
}

/** Local date only; same fallbacks as formatDateTime. */
export function formatDate(value: string | null | undefined): string {
  if (value === undefined || value === null || value === "") return "-";
  const date = parseDate(value);
  return date === null ? value : date.toLocaleDateString();
}

/** Whole seconds as hours and minutes; anything under an hour shows at least one minute. */
export function formatDuration(seconds: unknown): string {
  if (typeof seconds !== "number" || !Number.isFinite(seconds) || seconds <= 0) return "0 小时";
  const hours = Math.floor(seconds / 3600);
  const minutes = Math.floor((seconds - hours * 3600) / 60);
  if (hours > 0 && minutes > 0) return `${hours} 小时 ${minutes} 分钟`;
  if (hours > 0) return `${hours} 小时`;
  return `${Math.max(1, minutes)} 分钟`;
}
