// The store's hooks, typed for the page's store; components use these instead of react-redux's own.
import { useDispatch, useSelector } from "react-redux";
import { selectUser } from "./softuserSlice";
import type { AppDispatch, RootState } from "./store";

export const useAppDispatch = useDispatch.withTypes<AppDispatch>();
export const useAppSelector = useSelector.withTypes<RootState>();

/** The signed-in user (or `NO_USER`) from the store. */
export function useSoftUser() {
  return useAppSelector(selectUser);
}
