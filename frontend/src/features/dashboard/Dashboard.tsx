import { ArrowLeft, LoaderCircle, LogOut, RefreshCw } from "lucide-react";
import { API_BASE, RELEASE_CHANNEL } from "../../api/base";
import { useBusy, useDashboardActions, useDashboardData, useFeedback, useOperations } from "../../store";
import { FeedbackLine } from "../../ui/FeedbackLine";
import { AccountPage } from "./AccountPage";
import { HomePage } from "./HomePage";
import type { DashboardSlots } from "./slots";

export function Dashboard({ slots = {} }: { slots?: DashboardSlots }) {
  const data = useDashboardData();
  const busy = useBusy();
  const { message, error } = useFeedback();
  const { setPage } = useDashboardActions();
  const { refresh, signOut } = useOperations();
  const onAccountPage = data.page === "account";
  const refreshing = busy === "refresh";
  return (
    <main className="app">
      <header className="topbar">
        <div>
          <div className="eyebrow">
            Corvane
            {RELEASE_CHANNEL === "gray" && <span className="release-badge inline">GRAY</span>}
          </div>
          <h1>{onAccountPage ? "账号管理" : "Codex 服务助手"}</h1>
          {RELEASE_CHANNEL === "gray" && (
            <div className="release-api" title={API_BASE}>
              {API_BASE}
            </div>
          )}
        </div>
        <div className="actions">
          {onAccountPage && (
            <button type="button" title="返回首页" onClick={() => setPage("home")}>
              <ArrowLeft size={18} aria-hidden="true" />
              返回
            </button>
          )}
          <button type="button" className="ghost" title="刷新" disabled={refreshing} onClick={() => void refresh()}>
            {refreshing ? (
              <LoaderCircle size={18} className="spin" aria-hidden="true" />
            ) : (
              <RefreshCw size={18} aria-hidden="true" />
            )}
            刷新
          </button>
          <button type="button" className="ghost" title="退出登录" onClick={() => void signOut()}>
            <LogOut size={18} aria-hidden="true" />
            退出
          </button>
        </div>
      </header>
      <FeedbackLine message={message} error={error} />
      {slots.bannerStrip}
      {slots.dialogs}
      {onAccountPage ? <AccountPage slots={slots} /> : <HomePage slots={slots} />}
    </main>
  );
}
