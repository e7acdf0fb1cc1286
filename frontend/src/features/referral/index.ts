export { ReferralPanel } from "./ReferralPanel";
export { copyReferralCode } from "./rules";
