import { combineSlices, configureStore } from "@reduxjs/toolkit";
import { softuserSlice } from "./softuserSlice";

const rootReducer = combineSlices(softuserSlice);

export type RootState = ReturnType<typeof rootReducer>;

/**
 * A store of the page. A slice given in `preloadedState` starts from that state; any other
 * starts as on a page load (the signed-in user from local storage).
 */
export function makeStore(preloadedState?: Partial<RootState>) {
  return configureStore({ reducer: rootReducer, preloadedState });
}

export type AppStore = ReturnType<typeof makeStore>;
export type AppDispatch = AppStore["dispatch"];

/** The page's one store, built when the script loads. */
export const appStore: AppStore = makeStore();
