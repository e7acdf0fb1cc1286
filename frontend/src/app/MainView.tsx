// The one main view: the sign-in screen in every state but signed in, the dashboard with the
// other features in its slots when signed in.
import { lazy, Suspense, useEffect } from "react";
import { usePaymentWatch } from "../features/purchase";
import { SignInView } from "../features/session";
import { useSessionState } from "../store";
import { AppProvider } from "./AppProvider";

const loadSignedIn = () => import("./SignedIn");
const SignedIn = lazy(loadSignedIn);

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
  // Fetched once the first screen is up, so that signing in does not wait for it.
  useEffect(() => {
    void loadSignedIn();
  }, []);
  return status === "signedIn" ? (
    <Suspense fallback={null}>
      <SignedIn />
    </Suspense>
  ) : (
    <SignInView />
  );
}
