import type { ReactElement } from "react";
import { useRoutes, type RouteObject } from "react-router";
import { FileListPage } from "./files/FileListPage";
import { RoutePaths } from "./routes/paths";
import { HomePage } from "./session/HomePage";
import { SignOutPage } from "./session/SignOutPage";
import { StartPage } from "./session/StartPage";
import { SharePage } from "./share/SharePage";
import { SignInPage } from "./signin/SignInPage";
import { UploadPage } from "./upload/UploadPage";

/** The route table; an address that matches none of its routes leaves the content area empty. */
export const appRouteTable: RouteObject[] = [
  { path: RoutePaths.START, element: <StartPage /> },
  { path: RoutePaths.HOME, element: <HomePage /> },
  { path: RoutePaths.FILE_LIST, element: <FileListPage /> },
  { path: RoutePaths.UPLOAD, element: <UploadPage /> },
  { path: RoutePaths.SHARE, element: <SharePage /> },
  { path: RoutePaths.SIGN_IN, element: <SignInPage /> },
  { path: RoutePaths.SIGN_OUT, element: <SignOutPage /> },
  { path: "*", element: null },
];

/** The page of the current hash route. */
export function AppRoutes(): ReactElement | null {
  return useRoutes(appRouteTable);
}
