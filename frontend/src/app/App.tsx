import { MainView } from "./MainView";

export function App() {
  return <MainView />;
}
