export { SignInScreen } from "./SignInScreen";
export { SignInView } from "./SignInView";
