import { createSlice, type PayloadAction } from "@reduxjs/toolkit";
import { currentUser, NO_USER, type SoftUser } from "../records/sessionUser";

export interface SoftuserState {
  user: SoftUser;
}

export const softuserSlice = createSlice({
  name: "softuser",
  initialState: (): SoftuserState => ({ user: currentUser() }),
  reducers: {
    login(state, action: PayloadAction<{ user: SoftUser }>) {
      const { user } = action.payload;
      console.log({ user });
      state.user = user;
    },
    logout(state) {
      state.user = NO_USER;
    },
  },
  selectors: {
    /** The signed-in user, or `NO_USER`. */
    selectUser: (state) => state.user,
  },
});

export const { login, logout } = softuserSlice.actions;
export const { selectUser } = softuserSlice.selectors;
