// Words of the service shown as Chinese labels.

const STATUS_WORDS: Record<string, string> = {
  assigned: "可用",
  active: "正常",
  pending: "处理中",
  processing: "处理中",
  completed: "已完成",
  failed: "失败",
  disposed: "已弃用",
};

/** Order and account status words; unknown words are shown as they are. */
export function statusWord(word: string | null | undefined): string {
  const key = word ?? "";
  return Object.prototype.hasOwnProperty.call(STATUS_WORDS, key) ? STATUS_WORDS[key] : key;
}

const HEALTH_WORDS: Record<string, string> = {
  normal: "正常",
  limited: "限额中",
  unknown: "暂未读取",
  error: "异常",
  disabled: "已停用",
  assigned: "可用",
};

/** Text of an account pill; falls back to the status words. */
export function healthText(word: string | null | undefined): string {
  const key = word ?? "";
  return Object.prototype.hasOwnProperty.call(HEALTH_WORDS, key) ? HEALTH_WORDS[key] : statusWord(key);
}
