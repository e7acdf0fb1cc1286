// The one main view: the sign-in screen in every state but signed in, the dashboard with the
// other features in its slots when signed in.
import { Dashboard } from "../features/dashboard";
import { usePaymentWatch } from "../features/purchase";
import { SignInView } from "../features/session";
import { useSessionState } from "../store";
import { AppProvider } from "./AppProvider";
import { DASHBOARD_SLOTS } from "./mounts";

export function MainView() {
  return (
    <AppProvider>
      <Screens />
    </AppProvider>
  );
}

function Screens() {
  const { status } = useSessionState();
  // A pending payment is watched from here so that it outlives the dashboard.
  usePaymentWatch();
  return status === "signedIn" ? <Dashboard slots={DASHBOARD_SLOTS} /> : <SignInView />;
}
