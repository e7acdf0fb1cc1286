// Which channel the service routes the customer through, as one line of text.
import type { Customer } from "../api/types";
import { formatDateTime } from "./format";

export function channelText(customer: Customer | null | undefined): string {
  if (!customer) return "未同步";
  const word = customer.service_mode || customer.current_route || "";
  let label: string;
  let until: string | undefined;
  switch (word) {
    case "private":
      label = "私有渠道";
      break;
    case "guarantee":
      label = "保障渠道";
      until = customer.guarantee_expires_at;
      break;
    case "trial":
      label = "体验通道";
      until = customer.trial_expires_at;
      break;
    case "none":
      label = "未接入";
      break;
    default:
      label = "未同步";
  }
  return until ? `${label} · 至 ${formatDateTime(until)}` : label;
}
