import { Megaphone, X } from "lucide-react";
import type { Announcement } from "../../api/types";
import { Modal } from "../../ui/Modal";
import { levelClass, linkLabel } from "./rules";

export function PopupDialog({ popup, onDismiss }: { popup: Announcement; onDismiss(): void }) {
  const dismissible = popup.dismissible === true;
  return (
    <Modal
      className={`announcement-dialog ${levelClass(popup.level)}`}
      labelledBy="announcement-dialog-title"
      onEscape={dismissible ? onDismiss : undefined}
    >
      <div className="announcement-dialog-head">
        <div className="announcement-dialog-icon">
          <Megaphone size={22} aria-hidden="true" />
        </div>
        <div>
          <div className="eyebrow">公告</div>
          <h2 id="announcement-dialog-title">{popup.title}</h2>
        </div>
        {dismissible ? (
          <button type="button" className="announcement-close" aria-label="关闭公告" title="关闭公告" onClick={onDismiss}>
            <X size={18} aria-hidden="true" />
          </button>
        ) : null}
      </div>
      <div className="announcement-dialog-body">{popup.body}</div>
      {popup.link_url || dismissible ? (
        <div className="announcement-dialog-actions">
          {popup.link_url ? (
            <a className="mini-button announcement-link" href={popup.link_url} target="_blank" rel="noopener noreferrer">
              {linkLabel(popup)}
            </a>
          ) : null}
          {dismissible ? (
            <button type="button" className="primary" onClick={onDismiss}>
              我知道了
            </button>
          ) : null}
        </div>
      ) : null}
    </Modal>
  );
}
