import Box from "@mui/material/Box";
import { useParams } from "react-router";

/** Route "/files/:pid/up": upload of one file into folder `pid`. */
export function UploadPage() {
  const { pid = "" } = useParams();
  return <Box data-page="upload" data-pid={pid} sx={{ flexGrow: 1, width: "100%" }} />;
}
