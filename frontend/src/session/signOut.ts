import { logout } from "../app/softuserSlice";
import type { AppDispatch } from "../app/store";
import { RoutePaths } from "../routes/paths";
import { clearLocal } from "../storage/localStore";

/**
 * Forgets the signed-in user and starts the page afresh at "/", so that the window is
 * centred again and the sign-in page follows. The theme is kept.
 */
export function signOut(
  dispatch: AppDispatch,
  navigate: (to: string) => void,
  reload: () => void = () => window.location.reload(),
): void {
  clearLocal();
  dispatch(logout());
  navigate(RoutePaths.START);
  reload();
}
