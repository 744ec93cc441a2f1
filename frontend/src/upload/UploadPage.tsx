import Box from "@mui/material/Box";
import Card from "@mui/material/Card";
import CardContent from "@mui/material/CardContent";
import Divider from "@mui/material/Divider";
import LinearProgress from "@mui/material/LinearProgress";
import Typography from "@mui/material/Typography";
import { useEffect, useRef, useState, type ChangeEvent } from "react";
import { useNavigate, useParams } from "react-router";
import { BlobUploadError } from "../blob/blobUploader";
import { describeStoreError } from "../records/recordStore";
import { useSoftUser } from "../session/appStore";
import { UploadButton } from "./UploadButton";
import { loadFolder, topFolder, uploadAndSave, type Folder } from "./uploadFile";

/**
 * Route "/files/:pid/up": uploads one picked file into folder `pid` with a progress bar,
 * saves its record and steps back to the list. A failure leaves the page as it is.
 */
export function UploadPage() {
  const { pid = "" } = useParams();
  const user = useSoftUser();
  const navigate = useNavigate();
  const [picked, setPicked] = useState<File | null>(null);
  const [percent, setPercent] = useState(0);
  // The folder read started when the page is shown; a pick waits for it.
  const folder = useRef<Promise<Folder>>(Promise.resolve(topFolder(pid)));
  const shown = useRef(true);

  useEffect(() => {
    shown.current = true;
    console.log({ userId: user.id });
    folder.current = loadFolder(pid, user.id);
    return () => {
      shown.current = false;
    };
  }, [pid, user.id]);

  const onFileSelect = (event: ChangeEvent<HTMLInputElement>) => {
    console.log(event);
    const file = event.target.files?.[0];
    if (!file || picked) return;
    setPicked(file);
    void upload(file);
  };

  const upload = async (file: File) => {
    try {
      const id = await uploadAndSave(file, folder.current, pid, user, (p) =>
        setPercent((shownPercent) => (shownPercent === p ? shownPercent : p)),
      );
      // A user who has gone elsewhere meanwhile stays where they are.
      if (id !== 0 && shown.current) void navigate(-1);
    } catch (error) {
      // Blob errors carry no address; store errors are shown without the settings' secrets.
      console.error({ upload: error instanceof BlobUploadError ? error.message : describeStoreError(error) });
    }
  };

  return (
    <Box sx={{ width: "100%", height: "100%", display: "flex", alignItems: "center", justifyContent: "center" }}>
      <Card data-page="upload" sx={{ width: 280, height: 280, m: 1, display: "flex", flexDirection: "column" }}>
        <CardContent sx={{ flexGrow: 1, display: "flex", flexDirection: "column", justifyContent: "center" }}>
          {picked ? (
            <Box data-testid="uploading" sx={{ width: "100%" }}>
              <Typography variant="body1" noWrap sx={{ textAlign: "left", width: "100%" }}>
                {"Uploading: " + picked.name}
              </Typography>
              <LinearProgress variant="determinate" color="primary" value={percent} />
            </Box>
          ) : (
            <UploadButton label="Upload File" onFileSelect={onFileSelect} />
          )}
        </CardContent>
        <Divider />
      </Card>
    </Box>
  );
}
