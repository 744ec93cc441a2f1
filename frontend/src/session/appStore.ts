import { configureStore } from "@reduxjs/toolkit";
import { useDispatch, useSelector } from "react-redux";
import { softuserSlice } from "./softuserSlice";

export function createAppStore() {
  return configureStore({ reducer: { softuser: softuserSlice.reducer } });
}

export type AppStore = ReturnType<typeof createAppStore>;
export type RootState = ReturnType<AppStore["getState"]>;
export type AppDispatch = AppStore["dispatch"];

/** The page's one store, built when the script loads; the slice starts from local storage. */
export const appStore: AppStore = createAppStore();

export const useAppDispatch = useDispatch.withTypes<AppDispatch>();
export const useAppSelector = useSelector.withTypes<RootState>();

/** The signed-in user (or `NO_USER`) from the store. */
export function useSoftUser() {
  return useAppSelector((state) => state.softuser.user);
}
