import CircularProgress from "@mui/material/CircularProgress";

/** The indeterminate progress indicator of the frame's pages. */
export function Spinner() {
  return <CircularProgress size={40} color="primary" />;
}
