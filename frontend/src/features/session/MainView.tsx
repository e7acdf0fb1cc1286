// The one main view: sign-in screen when signed out, dashboard when signed in, and everything
// that moves the user between the two (sign-in, restore, token refresh, expiry, sign-out).
import { useCallback, useEffect, useMemo, useRef, useState } from "react";
import { API_BASE, RUNTIME_SWITCH } from "../../api/base";
import { SESSION_EXPIRED_TEXT, setSessionRefresher } from "../../api/client";
import { login, refreshCall, register, sendEmailCode } from "../../api/endpoints";
import type { Order, Referral, Session } from "../../api/types";
import {
  clearSession,
  loadSession,
  saveSession,
  type CodexStatus,
  type RuntimeStatus,
} from "../../desktop/commands";
import { useCooldown } from "../../hooks/useCooldown";
import { useSilentRefreshTimer } from "../../hooks/useSilentRefreshTimer";
import { errorText } from "../../lib/errorText";
import { cooldownSeconds, restoredSession, sanitizeEmailCode, sessionFromResponse } from "../../lib/session";
import { Dashboard } from "../dashboard/Dashboard";
import { DashboardContext, type DashboardApi, type RefreshOptions } from "../dashboard/context";
import { loadDashboardSnapshot } from "../dashboard/dataRefresh";
import { useMainViewFlows } from "../dashboard/mounts";
import type { FlowHost } from "../purchase/host";
import { EMPTY_DASHBOARD, deriveDashboard, signedOutData, type DashboardData } from "../dashboard/state";
import { SignInScreen, type AuthMode } from "./SignInScreen";
import { createSharedRefresher } from "./refresher";

export function MainView() {
  const [session, setSessionState] = useState<Session | null>(null);
  const [authMode, setAuthMode] = useState<AuthMode>("login");
  const [email, setEmail] = useState("");
  const [password, setPassword] = useState("");
  const [emailCode, setEmailCodeState] = useState("");
  const [referralCode, setReferralCode] = useState("");
  const [codeCooldown, setCodeCooldown] = useState(0);
  const [busy, setBusy] = useState<string>("");
  const [message, setMessage] = useState("");
  const [error, setError] = useState("");
  const [data, setData] = useState<DashboardData>(EMPTY_DASHBOARD);

  // Async flows read the session of the moment, not the one of the render they started in.
  const sessionRef = useRef<Session | null>(null);
  const setSession = useCallback((next: Session | null) => {
    sessionRef.current = next;
    setSessionState(next);
  }, []);

  useCooldown(codeCooldown, setCodeCooldown);

  const signOutReset = useCallback(() => {
    setSession(null);
    setData(signedOutData);
    setMessage("");
  }, [setSession]);

  const expireSession = useCallback(async () => {
    try {
      await clearSession();
    } catch {
      // The user is signed out on this page either way; the expiry text below says what to do.
    }
    signOutReset();
    setError(SESSION_EXPIRED_TEXT);
  }, [signOutReset]);

  const signOut = useCallback(async () => {
    let failure: unknown = null;
    try {
      await clearSession();
    } catch (caught) {
      failure = caught;
    }
    signOutReset();
    // A stored session that could not be removed would come back at the next start: say so.
    setError(failure === null ? "" : errorText(failure));
  }, [signOutReset]);

  const refresher = useMemo(
    () =>
      createSharedRefresher({
        apiBase: API_BASE,
        refreshCall,
        saveSession,
        onRenewed: (renewed) => {
          setSession(renewed);
          setEmail(renewed.email ?? "");
        },
        onExpired: expireSession,
      }),
    [expireSession, setSession],
  );

  useEffect(() => {
    setSessionRefresher(refresher);
    return () => setSessionRefresher(null);
  }, [refresher]);

  // Answers whether the data was loaded and shown.
  const refreshData = useCallback(async (given?: Session | null, options: RefreshOptions = {}): Promise<boolean> => {
    const target = given ?? sessionRef.current;
    if (!target) return false;
    const silent = options.silent === true;
    if (!silent) {
      setBusy("refresh");
      setError("");
    }
    try {
      const snapshot = await loadDashboardSnapshot(target, {
        forceUsage: options.forceUsage !== false,
        runtimeSwitch: RUNTIME_SWITCH,
      });
      // A refresh that ends after sign-out must not bring the old data back.
      if (sessionRef.current === null) return false;
      setData((previous) => ({ ...previous, ...snapshot }));
      return true;
    } catch (failure) {
      if (!silent) setError(errorText(failure));
      return false;
    } finally {
      if (!silent) setBusy("");
    }
  }, []);

  useSilentRefreshTimer(session, () => void refreshData(null, { silent: true }));

  const restoredRef = useRef(false);
  useEffect(() => {
    if (restoredRef.current) return;
    restoredRef.current = true;
    void (async () => {
      let restored: ReturnType<typeof restoredSession>;
      try {
        restored = restoredSession(await loadSession(), API_BASE);
        if (restored === null) return;
        if (restored.changed) await saveSession(restored.session);
      } catch (failure) {
        setError(errorText(failure));
        return;
      }
      setSession(restored.session);
      setEmail(restored.session.email ?? "");
      await refreshData(restored.session);
    })();
  }, [refreshData, setSession]);

  const submit = useCallback(async () => {
    if (email.trim() === "" || password.trim() === "") {
      setError("请填写邮箱和密码");
      return;
    }
    if (authMode === "register" && emailCode.trim() === "") {
      setError("请输入邮箱验证码");
      return;
    }
    setBusy("auth");
    setMessage("");
    setError("");
    try {
      const response =
        authMode === "login"
          ? await login(email.trim(), password)
          : await register(email.trim(), password, emailCode.trim(), referralCode.trim());
      const next = sessionFromResponse(response, API_BASE);
      if (next === null) throw new Error("登录响应缺少用户信息");
      await saveSession(next);
      setSession(next);
      setData((previous) => ({ ...previous, customer: response.customer ?? null, page: "home" }));
      setEmailCodeState("");
      setMessage(authMode === "login" ? "已登录" : "注册完成");
      await refreshData(next);
    } catch (failure) {
      setError(errorText(failure));
    } finally {
      setBusy("");
    }
  }, [authMode, email, emailCode, password, referralCode, refreshData, setSession]);

  const requestCode = useCallback(async () => {
    if (email.trim() === "") {
      setError("请先填写邮箱");
      return;
    }
    setBusy("email-code");
    setMessage("");
    setError("");
    try {
      const response = await sendEmailCode(email.trim());
      setCodeCooldown(cooldownSeconds(response?.resend_after_seconds));
      setMessage("验证码已发送，请检查邮箱");
    } catch (failure) {
      setError(errorText(failure));
    } finally {
      setBusy("");
    }
  }, [email]);

  const freshSession = useCallback(async (given?: Session | null): Promise<Session> => {
    const current = given ?? sessionRef.current;
    if (!current) throw new Error(SESSION_EXPIRED_TEXT);
    if (!current.refresh_token) return current;
    const renewed = await refresher(current);
    if (!renewed || !renewed.access_token) throw new Error(SESSION_EXPIRED_TEXT);
    return renewed;
  }, [refresher]);

  const derived = useMemo(() => deriveDashboard(data, RUNTIME_SWITCH), [data]);

  const setOrders = useCallback(
    (update: (orders: Order[]) => Order[]) => setData((previous) => ({ ...previous, orders: update(previous.orders) })),
    [],
  );
  const setReferral = useCallback((referral: Referral | null) => setData((previous) => ({ ...previous, referral })), []);
  const setCodexStatus = useCallback(
    (codexStatus: CodexStatus | null) => setData((previous) => ({ ...previous, codexStatus })),
    [],
  );
  const setRuntimeStatus = useCallback(
    (runtimeStatus: RuntimeStatus | null) => setData((previous) => ({ ...previous, runtimeStatus })),
    [],
  );
  const refresh = useCallback(
    (options: RefreshOptions & { session?: Session } = {}) => refreshData(options.session ?? null, options),
    [refreshData],
  );

  const host: FlowHost = {
    session,
    busy,
    setBusy,
    setMessage,
    setError,
    refresh,
    freshSession,
    updateOrders: setOrders,
    setReferral,
    setCodexStatus,
    setRuntimeStatus,
  };
  const flows = useMainViewFlows(host);

  const api: DashboardApi = useMemo(
    () => ({
      ...host,
      session,
      data,
      derived,
      busy,
      setBusy,
      setMessage,
      setError,
      showFailure: (failure: unknown) => setError(errorText(failure)),
      refreshData,
      freshSession,
      setOrders,
      setPopup: (popup) => setData((previous) => ({ ...previous, popup })),
      setPage: (page) => setData((previous) => ({ ...previous, page })),
      setAccountIndex: (accountIndex) => setData((previous) => ({ ...previous, accountIndex })),
      signOut,
      flows,
    }),
    // host is rebuilt every render from the values listed here
    // eslint-disable-next-line react-hooks/exhaustive-deps
    [session, data, derived, busy, refreshData, freshSession, signOut, flows],
  );

  if (session === null) {
    return (
      <SignInScreen
        mode={authMode}
        onModeChange={setAuthMode}
        email={email}
        onEmailChange={setEmail}
        password={password}
        onPasswordChange={setPassword}
        emailCode={emailCode}
        onEmailCodeChange={(value) => setEmailCodeState(sanitizeEmailCode(value))}
        referralCode={referralCode}
        onReferralCodeChange={setReferralCode}
        codeCooldown={codeCooldown}
        busy={busy}
        message={message}
        error={error}
        onSubmit={() => void submit()}
        onRequestCode={() => void requestCode()}
      />
    );
  }

  return (
    <DashboardContext.Provider value={api}>
      <Dashboard message={message} error={error} />
    </DashboardContext.Provider>
  );
}
