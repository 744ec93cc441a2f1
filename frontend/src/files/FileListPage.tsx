import AddIcon from "@mui/icons-material/Add";
import Box from "@mui/material/Box";
import Button from "@mui/material/Button";
import Card from "@mui/material/Card";
import CardContent from "@mui/material/CardContent";
import CardHeader from "@mui/material/CardHeader";
import Divider from "@mui/material/Divider";
import Typography from "@mui/material/Typography";
import { useEffect, useState } from "react";
import { useNavigate, useParams } from "react-router";
import { describeStoreError, listFiles } from "../records/recordStore";
import { defaultFile, type FileRecord, type WithId } from "../records/recordTypes";
import { uploadPath } from "../routes/paths";
import { FileTable } from "./FileTable";

/** Reads the signed-in user's own and shared files, most recently changed first. */
export async function loadFiles(): Promise<WithId<FileRecord>[]> {
  const list = await listFiles();
  console.log({ list });
  return list;
}

/**
 * Route "/files/:pid/list": every file the signed-in user may see, read once each time the
 * page is shown. `pid` is only passed on to the upload page.
 */
export function FileListPage() {
  const { pid = "" } = useParams();
  const navigate = useNavigate();
  const [rows, setRows] = useState<WithId<FileRecord>[]>([]);
  const folder = defaultFile;

  useEffect(() => {
    let shown = true;
    loadFiles().then(
      (list) => shown && setRows(list),
      // The table keeps its header row alone; the user is told nothing.
      (error: unknown) => console.error({ listFiles: describeStoreError(error) }),
    );
    return () => {
      shown = false;
    };
  }, []);

  return (
    <Box data-page="file-list" sx={{ width: "100%", height: "100%", display: "flex", minHeight: 0 }}>
      <Card sx={{ flexGrow: 1, display: "flex", flexDirection: "column", minHeight: 0 }}>
        <CardHeader
          disableTypography
          title={<Typography variant="body1">{`/${folder.location}`}</Typography>}
          action={
            <Button startIcon={<AddIcon />} onClick={() => void navigate(uploadPath(pid))}>
              Add
            </Button>
          }
        />
        <Divider />
        <CardContent sx={{ flexGrow: 1, minHeight: 0, display: "flex", flexDirection: "column" }}>
          <FileTable rows={rows} nav={navigate} />
        </CardContent>
      </Card>
    </Box>
  );
}
