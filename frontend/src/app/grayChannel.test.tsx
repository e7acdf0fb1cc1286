import { cleanup, render, screen } from "@testing-library/react";
import { afterEach, describe, expect, it, vi } from "vitest";

// A gray build: the channel is fixed at build time, so the module is replaced for this file.
vi.mock("../api/base", async (importOriginal) => ({
  ...(await importOriginal<typeof import("../api/base")>()),
  RELEASE_CHANNEL: "gray",
  API_BASE: "https://gray.example.test",
}));

const { SignInScreen } = await import("../features/session");
const { Dashboard } = await import("../features/dashboard");
const { createAppStore } = await import("../store");
const { StoreHarness } = await import("../store/testing");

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
    // The other features' parts are left out: no slots.
    render(
      <StoreHarness store={createAppStore()}>
        <Dashboard />
      </StoreHarness>,
    );
    expect(screen.getByText("GRAY").className).toBe("release-badge inline");
    expect(document.querySelector(".release-api")?.textContent).toBe("https://gray.example.test");
  });
});
