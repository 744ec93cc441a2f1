import Box from "@mui/material/Box";

/** Route "/usr/sign/in": phone sign-in (its form is built on this frame). */
export function SignInPage() {
  return <Box data-page="sign-in" sx={{ flexGrow: 1, width: "100%" }} />;
}
