import { StrictMode } from "react";
import { createRoot } from "react-dom/client";

// Placeholder view until the main view lands.
function App() {
  return <h1>Corvane</h1>;
}

createRoot(document.getElementById("root")!).render(
  <StrictMode>
    <App />
  </StrictMode>,
);
