// Everything the signed-in face needs, loaded apart from the first screen (sign-in) that every start shows.
import { Dashboard } from "../features/dashboard";
import { DASHBOARD_SLOTS } from "./mounts";

export default function SignedIn() {
  return <Dashboard slots={DASHBOARD_SLOTS} />;
}
