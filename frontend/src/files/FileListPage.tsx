import Box from "@mui/material/Box";
import { useParams } from "react-router";

/** Route "/files/:pid/list": the files the signed-in user may see below folder `pid`. */
export function FileListPage() {
  const { pid = "" } = useParams();
  return <Box data-page="file-list" data-pid={pid} sx={{ flexGrow: 1, width: "100%" }} />;
}
