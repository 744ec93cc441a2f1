import { createRoot } from "react-dom/client";
import { App } from "./App";
import { AppProviders } from "./app/AppProviders";
import "./index.css";
import { appStore } from "./app/store";
import { pickTheme } from "./theme/themes";

const container = document.getElementById("root");
if (!container) throw new Error("the page document has no #root element");

createRoot(container).render(
  <AppProviders store={appStore} theme={pickTheme()}>
    <App />
  </AppProviders>,
);
