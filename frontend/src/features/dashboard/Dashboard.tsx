import { ArrowLeft, LoaderCircle, LogOut, RefreshCw } from "lucide-react";
import { API_BASE, RELEASE_CHANNEL } from "../../api/base";
import { FeedbackLine } from "../session/FeedbackLine";
import { AccountPage } from "./AccountPage";
import { useDashboard } from "./context";
import { HomePage } from "./HomePage";
import { BannerStripMount, DialogsMount } from "./mounts";

export function Dashboard({ message, error }: { message: string; error: string }) {
  const { data, busy, setPage, refreshData, signOut } = useDashboard();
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
          <button type="button" className="ghost" title="刷新" disabled={refreshing} onClick={() => void refreshData()}>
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
      <BannerStripMount />
      <DialogsMount />
      {onAccountPage ? <AccountPage /> : <HomePage />}
    </main>
  );
}
