import { BadgeCheck, LoaderCircle, ShieldCheck, UserRound } from "lucide-react";
import type { FormEvent } from "react";
import { RELEASE_CHANNEL } from "../../api/base";
import type { AuthMode } from "../../store";
import { FeedbackLine } from "../../ui/FeedbackLine";

export type { AuthMode };

export interface SignInScreenProps {
  mode: AuthMode;
  onModeChange(mode: AuthMode): void;
  email: string;
  onEmailChange(value: string): void;
  password: string;
  onPasswordChange(value: string): void;
  emailCode: string;
  onEmailCodeChange(value: string): void;
  referralCode: string;
  onReferralCodeChange(value: string): void;
  codeCooldown: number;
  busy: string;
  message: string;
  error: string;
  onSubmit(): void;
  onRequestCode(): void;
}

export function SignInScreen(props: SignInScreenProps) {
  const { mode, busy, codeCooldown } = props;
  const register = mode === "register";
  const sendingCode = busy === "email-code";
  const handleSubmit = (event: FormEvent) => {
    event.preventDefault();
    props.onSubmit();
  };
  return (
    <main className="setup">
      <form className="setup-panel" onSubmit={handleSubmit} noValidate>
        <div className="brand-row">
          <ShieldCheck size={32} aria-hidden="true" />
          <div>
            <div className="brand-title-line">
              <h1>Corvane</h1>
              {RELEASE_CHANNEL === "gray" && <span className="release-badge">GRAY</span>}
            </div>
            <p>登录后自动使用你的默认服务配置</p>
          </div>
        </div>

        <div className="segmented" role="group" aria-label="登录方式">
          <button
            type="button"
            className={mode === "login" ? "selected" : undefined}
            aria-pressed={mode === "login"}
            onClick={() => props.onModeChange("login")}
          >
            登录
          </button>
          <button
            type="button"
            className={register ? "selected" : undefined}
            aria-pressed={register}
            onClick={() => props.onModeChange("register")}
          >
            注册
          </button>
        </div>

        {register && (
          <label>
            推荐码（可选，注册后立即体验 1 小时）
            <input
              type="text"
              autoComplete="one-time-code"
              value={props.referralCode}
              onChange={(event) => props.onReferralCodeChange(event.target.value)}
            />
          </label>
        )}

        <label>
          邮箱
          <input
            type="email"
            autoComplete="email"
            value={props.email}
            onChange={(event) => props.onEmailChange(event.target.value)}
          />
        </label>

        {register && (
          <label>
            邮箱验证码
            <span className="code-row">
              <input
                type="text"
                aria-label="邮箱验证码"
                inputMode="numeric"
                maxLength={6}
                autoComplete="one-time-code"
                value={props.emailCode}
                onChange={(event) => props.onEmailCodeChange(event.target.value)}
              />
              <button
                type="button"
                className="ghost code-button"
                disabled={sendingCode || codeCooldown > 0}
                onClick={props.onRequestCode}
              >
                {sendingCode ? (
                  <LoaderCircle size={16} className="spin" aria-hidden="true" />
                ) : (
                  <BadgeCheck size={16} aria-hidden="true" />
                )}
                {codeCooldown > 0 ? `${codeCooldown}s` : "发送验证码"}
              </button>
            </span>
          </label>
        )}

        <label>
          密码
          <input
            type="password"
            autoComplete={register ? "new-password" : "current-password"}
            value={props.password}
            onChange={(event) => props.onPasswordChange(event.target.value)}
          />
        </label>

        <button type="submit" className="primary" disabled={busy === "auth" || sendingCode}>
          {busy === "auth" ? (
            <LoaderCircle size={18} className="spin" aria-hidden="true" />
          ) : (
            <UserRound size={18} aria-hidden="true" />
          )}
          {register ? "注册并进入" : "登录"}
        </button>

        <FeedbackLine message={props.message} error={props.error} />
      </form>
    </main>
  );
}
