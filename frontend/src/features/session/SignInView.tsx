// The sign-in screen over the store: the form, sign-in and registration, and the e-mail code.
import { useCallback, useMemo } from "react";
import { API_BASE } from "../../api/base";
import { login, register, sendEmailCode } from "../../api/endpoints";
import type { Session } from "../../api/types";
import { saveSession } from "../../desktop/commands";
import { useCooldown } from "../../hooks/useCooldown";
import { cooldownSeconds, sanitizeEmailCode, sessionFromResponse } from "../../lib/session";
import {
  useAction,
  useAppState,
  useBusy,
  useFeedback,
  useFeedbackActions,
  useOperations,
  useStoreApi,
  type SignInForm,
} from "../../store";
import { SignInScreen } from "./SignInScreen";

export function SignInView() {
  const store = useStoreApi();
  const form = useAppState((state) => state.signIn);
  const busy = useBusy();
  const feedback = useFeedback();
  const { setError } = useFeedbackActions();
  const { refresh } = useOperations();

  const edit = useMemo(() => {
    const patch = (fields: Partial<SignInForm>) => store.dispatch({ type: "signIn", update: (previous) => ({ ...previous, ...fields }) });
    return {
      mode: (mode: SignInForm["mode"]) => patch({ mode }),
      email: (email: string) => patch({ email }),
      password: (password: string) => patch({ password }),
      emailCode: (value: string) => patch({ emailCode: sanitizeEmailCode(value) }),
      referralCode: (referralCode: string) => patch({ referralCode }),
      cooldown: (update: (previous: number) => number) =>
        store.dispatch({ type: "signIn", update: (previous) => ({ ...previous, codeCooldown: update(previous.codeCooldown) }) }),
    };
  }, [store]);

  useCooldown(form.codeCooldown, edit.cooldown);

  const signIn = useAction("auth", async ({ mode, email, password, emailCode, referralCode }: SignInForm) => {
    store.dispatch({ type: "signingIn" });
    let next: Session | null;
    try {
      const response =
        mode === "login"
          ? await login(email.trim(), password)
          : await register(email.trim(), password, emailCode.trim(), referralCode.trim());
      next = sessionFromResponse(response, API_BASE);
      if (next === null) throw new Error("登录响应缺少用户信息");
      await saveSession(next);
      store.dispatch({ type: "signedIn", session: next });
      store.dispatch({ type: "dashboard", update: (previous) => ({ ...previous, customer: response.customer ?? null, page: "home" }) });
      store.dispatch({ type: "signIn", update: (previous) => ({ ...previous, emailCode: "" }) });
      store.dispatch({ type: "feedback", feedback: { message: mode === "login" ? "已登录" : "注册完成" } });
    } catch (failure) {
      store.dispatch({ type: "signInFailed" });
      throw failure;
    }
    await refresh({ session: next });
  });

  const submit = useCallback(() => {
    const current = store.getState().signIn;
    if (current.email.trim() === "" || current.password.trim() === "") {
      setError("请填写邮箱和密码");
      return;
    }
    if (current.mode === "register" && current.emailCode.trim() === "") {
      setError("请输入邮箱验证码");
      return;
    }
    void signIn(current);
  }, [store, setError, signIn]);

  const sendCode = useAction("email-code", async (email: string) => {
    const response = await sendEmailCode(email);
    edit.cooldown(() => cooldownSeconds(response?.resend_after_seconds));
    store.dispatch({ type: "feedback", feedback: { message: "验证码已发送，请检查邮箱" } });
  });

  const requestCode = useCallback(() => {
    const email = store.getState().signIn.email.trim();
    if (email === "") {
      setError("请先填写邮箱");
      return;
    }
    void sendCode(email);
  }, [store, setError, sendCode]);

  return (
    <SignInScreen
      mode={form.mode}
      onModeChange={edit.mode}
      email={form.email}
      onEmailChange={edit.email}
      password={form.password}
      onPasswordChange={edit.password}
      emailCode={form.emailCode}
      onEmailCodeChange={edit.emailCode}
      referralCode={form.referralCode}
      onReferralCodeChange={edit.referralCode}
      codeCooldown={form.codeCooldown}
      busy={busy}
      message={feedback.message}
      error={feedback.error}
      onSubmit={submit}
      onRequestCode={requestCode}
    />
  );
}
