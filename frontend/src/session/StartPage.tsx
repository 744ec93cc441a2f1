import { useEffect } from "react";
import { WindowControls } from "../bridge/windowControls";
import { useApplicationCheck } from "./checkApplication";
import { CentredColumn } from "./CentredColumn";
import { Spinner } from "./Spinner";

/** Route "/": centres the window, waits for the shell's answer, then decides where to go. */
export function StartPage() {
  const { checkApplication } = useApplicationCheck();

  useEffect(() => {
    let shown = true;
    new WindowControls().center().then(
      () => {
        if (shown) void checkApplication();
      },
      (error: unknown) => {
        // Without the shell's answer the page stays here; nothing is shown to the user.
        console.warn({ centerFailed: error instanceof Error ? error.message : String(error) });
      },
    );
    return () => {
      shown = false;
    };
    // Once per showing of the page: the window is centred once, and the check is bound to the
    // user as the page first drew it (a new `checkApplication` each drawing must not re-run this).
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, []);

  return (
    <CentredColumn>
      <Spinner />
    </CentredColumn>
  );
}
