// The steps of the phone sign-in, apart from the view: the one-time code, the
// send, the check of the entered code, and signing the user in.
import { login } from "../app/softuserSlice";
import type { AppDispatch } from "../app/store";
import { sendOtp } from "../messaging/messagingClient";
import { createUser, describeStoreError, findUserByPhone } from "../records/recordStore";
import { defaultUser, type UserRecord } from "../records/recordTypes";
import type { SessionUser } from "../records/sessionUser";
import { RoutePaths } from "../routes/paths";
import { AppConstants } from "../storage/appConstants";
import { saveLocal } from "../storage/localStore";
import { makeCode } from "./otpCode";

export const SignInTexts = Object.freeze({
  PHONE_MISSING: "Phone No is missing",
  SEND_FAILED: "The code could not be sent. Try again.",
  INVALID_OTP: "Invalid OTP",
});

/** A send that has begun: the new code and the number it goes to. */
export interface PendingSend {
  otp: string;
  sentPhone: string;
}

/** Starts a send for the typed `phone`: null when nothing was typed, otherwise a new code for that number. */
export function beginSend(phone: string): PendingSend | null {
  if (phone === "") return null;
  return { otp: makeCode(), sentPhone: phone };
}

/** Delivers the code of `pending`; true when the messaging service accepted it. */
export function deliver(pending: PendingSend): Promise<boolean> {
  return sendOtp(pending.sentPhone, pending.otp);
}

/** The entered code must equal the sent one character for character. */
export function codeMatches(entered: string, otp: string): boolean {
  return entered === otp;
}

export interface SignInContext {
  dispatch: AppDispatch;
  navigate: (to: string) => void;
}

/** Keeps `user` as the signed-in user (local storage, then the store) and goes home. */
export function signIn(user: SessionUser, { dispatch, navigate }: SignInContext): void {
  saveLocal(AppConstants.SOFT_USER, user);
  dispatch(login({ user }));
  navigate(RoutePaths.HOME);
}

/** Registers `phone` as a new user and signs it in. Store errors reach the caller. */
export async function signUp(phone: string, context: SignInContext): Promise<void> {
  const user: UserRecord = { ...defaultUser, phoneNo: phone };
  const created = await createUser(user);
  signIn(created, context);
}

/**
 * After a matching code: signs in the user of `phone`, registering it first when no
 * user carries that number. A store failure stops here (reported on the console only);
 * nothing is stored and nobody is signed in.
 */
export async function signInByPhone(phone: string, context: SignInContext): Promise<void> {
  try {
    const found = await findUserByPhone(phone);
    if (found) {
      signIn(found, context);
    } else {
      await signUp(phone, context);
    }
  } catch (error) {
    console.error({ verifyCode: describeStoreError(error) });
  }
}
