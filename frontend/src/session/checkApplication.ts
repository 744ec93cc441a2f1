import { useRef } from "react";
import { useNavigate } from "react-router";
import { useAppDispatch, useSoftUser } from "../app/hooks";
import { login } from "../app/softuserSlice";
import type { AppDispatch } from "../app/store";
import { currentUser, isSignedIn, NO_USER, type SoftUser } from "../records/sessionUser";
import { RoutePaths } from "../routes/paths";

export interface ApplicationCheckContext {
  user: SoftUser;
  dispatch: AppDispatch;
  navigate: (to: string) => void;
}

/**
 * Decides where the start page goes: home for a signed-in user, the sign-in page when
 * nobody is stored, and otherwise signs the stored user in before going home.
 */
export async function checkApplication({ user, dispatch, navigate }: ApplicationCheckContext): Promise<void> {
  if (isSignedIn(user)) {
    navigate(RoutePaths.HOME);
    return;
  }
  const stored = currentUser();
  if (stored === NO_USER) {
    navigate(RoutePaths.SIGN_IN);
    return;
  }
  dispatch(login({ user: stored }));
  navigate(RoutePaths.HOME);
}

/** `checkApplication` bound to navigation, dispatch and the user as they were at the first drawing. */
export function useApplicationCheck(): { checkApplication: () => Promise<void> } {
  const navigate = useNavigate();
  const dispatch = useAppDispatch();
  const user = useSoftUser();
  const bound = useRef<ApplicationCheckContext | null>(null);
  bound.current ??= { user, dispatch, navigate: (to) => void navigate(to) };
  const context = bound.current;
  return { checkApplication: () => checkApplication(context) };
}
