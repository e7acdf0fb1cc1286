import { ChevronRight, LoaderCircle, Settings2 } from "lucide-react";
import { configureCaption } from "./rules";

interface ConfigureRowProps {
  busy: string;
  hasAccounts: boolean;
  onConfigure(): void;
}

// Stays clickable without accounts: the service's refusal tells the customer what to do.
export function ConfigureRow({ busy, hasAccounts, onConfigure }: ConfigureRowProps) {
  const configuring = busy === "codex";
  return (
    <button type="button" className="home-action-row config-row" disabled={configuring} onClick={onConfigure}>
      <span className="home-action-icon">
        <Settings2 size={25} aria-hidden="true" />
      </span>
      <span className="home-action-copy">
        <strong>一键配置</strong>
        <span>{configureCaption(hasAccounts)}</span>
      </span>
      {configuring ? (
        <LoaderCircle size={20} className="spin row-chevron" aria-hidden="true" />
      ) : (
        <ChevronRight size={22} className="row-chevron" aria-hidden="true" />
      )}
    </button>
  );
}
