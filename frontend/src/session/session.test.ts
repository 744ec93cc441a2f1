import { describe, expect, test, vi } from "vitest";
import { login, selectUser } from "../app/softuserSlice";
import { makeStore, type RootState } from "../app/store";
import { NO_USER } from "../records/sessionUser";
import { AppConstants } from "../storage/appConstants";
import { checkApplication } from "./checkApplication";
import { signOut } from "./signOut";

const user = { id: "K3zqW8pLm2Vn5RtY7uBx", phoneNo: "+15550100" } as never;

function harness(preloadedState?: Partial<RootState>) {
  const store = makeStore(preloadedState);
  const spy = vi.spyOn(store, "dispatch");
  const navigate = vi.fn<(to: string) => void>();
  return { store, dispatch: store.dispatch, spy, navigate };
}

describe("checkApplication", () => {
  test("signed-in slice: goes home without dispatching", async () => {
    const { store, dispatch, spy, navigate } = harness({ softuser: { user } });
    await checkApplication({ user: selectUser(store.getState()), dispatch, navigate });
    expect(navigate.mock.calls).toEqual([["/app/0/home"]]);
    expect(spy).not.toHaveBeenCalled();
  });

  test.each([
    ["nothing stored", null],
    ["{}", "{}"],
    ["JSON null", "null"],
  ])("%s: goes to the sign-in page", async (_name, stored) => {
    if (stored !== null) localStorage.setItem(AppConstants.SOFT_USER, stored);
    const { dispatch, spy, navigate } = harness();
    await checkApplication({ user: NO_USER, dispatch, navigate });
    expect(navigate.mock.calls).toEqual([["/usr/sign/in"]]);
    expect(spy).not.toHaveBeenCalled();
  });

  test("slice signed out but a user stored: logs the stored user in, then goes home", async () => {
    const { store, dispatch, spy, navigate } = harness({ softuser: { user: NO_USER } });
    localStorage.setItem(AppConstants.SOFT_USER, JSON.stringify(user));
    const log = vi.spyOn(console, "log").mockImplementation(() => {});
    await checkApplication({ user: selectUser(store.getState()), dispatch, navigate });
    expect(selectUser(store.getState())).toEqual(user);
    expect(spy.mock.calls).toEqual([[login({ user })]]);
    expect(navigate.mock.calls).toEqual([["/app/0/home"]]);
    expect(log).toHaveBeenCalledWith({ user });
    log.mockRestore();
  });
});

test("signOut removes the user and company entries (the theme stays), logs out, goes to / and then reloads", () => {
  localStorage.setItem(AppConstants.SOFT_USER, JSON.stringify(user));
  localStorage.setItem(AppConstants.APP_COMPANY, "1");
  localStorage.setItem(AppConstants.APP_COMPANY_DETAIL, "2");
  localStorage.setItem(AppConstants.APP_THEME, "dark");
  const { store, navigate } = harness();
  expect(selectUser(store.getState())).toEqual(user);
  const order: string[] = [];
  navigate.mockImplementation((to) => order.push(`navigate ${to}`));
  signOut(store.dispatch, navigate, () => order.push("reload"));
  expect(selectUser(store.getState())).toEqual(NO_USER);
  expect({ ...localStorage }).toEqual({ "orvane.theme": "dark" });
  expect(order).toEqual(["navigate /", "reload"]);
});
