import { createRoot } from "react-dom/client";
import { App } from "./App";
import { AppProviders } from "./AppProviders";
import "./index.css";
import { appStore } from "./session/appStore";
import { pickTheme } from "./theme/themes";

const container = document.getElementById("root");
if (!container) throw new Error("the page document has no #root element");

createRoot(container).render(
  <AppProviders store={appStore} theme={pickTheme()}>
    <App />
  </AppProviders>,
);
