import { useSoftUser } from "../app/hooks";
import { isSignedIn } from "../records/sessionUser";
import { TitleBar } from "./TitleBar";

/** Draws the title bar while a user is signed in, and nothing otherwise. */
export function TitleBarGate() {
  const user = useSoftUser();
  return isSignedIn(user) ? <TitleBar /> : null;
}
