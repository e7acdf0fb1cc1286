import { cleanup, render, screen } from "@testing-library/react";
import { afterEach, describe, expect, it, vi } from "vitest";

// A gray build: the channel is fixed at build time, so the module is replaced for this file.
vi.mock("../../api/base", async (importOriginal) => ({
  ...(await importOriginal<typeof import("../../api/base")>()),
  RELEASE_CHANNEL: "gray",
  API_BASE: "https://gray.example.test",
}));

// The flows mounted into the dashboard are not under test here.
vi.mock("../dashboard/mounts", () => {
  const none = () => null;
  return {
    BannerStripMount: none,
    DialogsMount: none,
    BuyRowMount: none,
    ConfigureRowMount: none,
    CodexCheckMount: none,
    CodexFindingsMount: none,
    GuaranteeCardMount: none,
    RuntimePanelMount: none,
    OrdersPanelMount: none,
    ReferralPanelMount: none,
    useMainViewFlows: () => ({}),
  };
});

const { SignInScreen } = await import("./SignInScreen");
const { Dashboard } = await import("../dashboard/Dashboard");
const { DashboardContext } = await import("../dashboard/context");
const { EMPTY_DASHBOARD, deriveDashboard } = await import("../dashboard/state");

afterEach(cleanup);

const noop = () => undefined;

describe("gray release channel", () => {
  it("shows the badge beside the product name on the sign-in screen", () => {
    render(
      <SignInScreen
        mode="login"
        onModeChange={noop}
        email=""
        onEmailChange={noop}
        password=""
        onPasswordChange={noop}
        emailCode=""
        onEmailCodeChange={noop}
        referralCode=""
        onReferralCodeChange={noop}
        codeCooldown={0}
        busy=""
        message=""
        error=""
        onSubmit={noop}
        onRequestCode={noop}
      />,
    );
    expect(screen.getByText("GRAY").className).toBe("release-badge");
  });

  it("shows the inline badge and the API base line in the dashboard header", () => {
    const data = { ...EMPTY_DASHBOARD };
    const api = {
      data,
      derived: deriveDashboard(data, false),
      busy: "",
      setPage: noop,
      refreshData: async () => undefined,
      signOut: async () => undefined,
      flows: {},
    } as never;
    render(
      <DashboardContext.Provider value={api}>
        <Dashboard message="" error="" />
      </DashboardContext.Provider>,
    );
    expect(screen.getByText("GRAY").className).toBe("release-badge inline");
    expect(document.querySelector(".release-api")?.textContent).toBe("https://gray.example.test");
  });
});
