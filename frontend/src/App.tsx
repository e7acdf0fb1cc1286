import { MainView } from "./features/session/MainView";

export function App() {
  return <MainView />;
}
