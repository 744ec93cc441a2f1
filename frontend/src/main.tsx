import { ThemeProvider } from "@mui/material/styles";
import { createRoot } from "react-dom/client";
import { Provider } from "react-redux";
import { HashRouter } from "react-router";
import { App } from "./App";
import "./index.css";
import { appStore } from "./session/appStore";
import { pickTheme } from "./theme/themes";

const container = document.getElementById("root");
if (!container) throw new Error("the page document has no #root element");

createRoot(container).render(
  <Provider store={appStore}>
    <HashRouter>
      <ThemeProvider theme={pickTheme()}>
        <App />
      </ThemeProvider>
    </HashRouter>
  </Provider>,
);
