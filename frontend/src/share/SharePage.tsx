import Box from "@mui/material/Box";
import { useParams } from "react-router";

/** Route "/files/:id/share": sharing of file record `id` with another user. */
export function SharePage() {
  const { id = "" } = useParams();
  return <Box data-page="share" data-id={id} sx={{ flexGrow: 1, width: "100%" }} />;
}
