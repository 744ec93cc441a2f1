import Box from "@mui/material/Box";
import Button from "@mui/material/Button";
import Card from "@mui/material/Card";
import CardContent from "@mui/material/CardContent";
import Divider from "@mui/material/Divider";
import LinearProgress from "@mui/material/LinearProgress";
import Typography from "@mui/material/Typography";
import { useEffect, useRef, useState, type ChangeEvent } from "react";
import { useLocation, useNavigate, useParams } from "react-router";
import { useSoftUser } from "../app/hooks";
import { BlobUploadError } from "../blob/blockUpload";
import { describeStoreError } from "../records/recordStore";
import { fileListPath } from "../routes/paths";
import { UploadButton } from "./UploadButton";
import {
  loadFolder,
  topFolder,
  uploadAndSave,
  type Folder,
  type UploadFailure,
  type UploadOutcome,
} from "./uploadFile";

/** Why the file was not uploaded, as the page says it. */
function notUploadedReason(failed: UploadFailure): string {
  switch (failed.stage) {
    case "lookup":
      return "the file list could not be read.";
    case "name":
      return "other files already hold the names it could be stored under.";
    case "taken":
      return (
        "uploads not yet in the file list hold the names it could be stored under. Trying again will store it " +
        "once they are listed; a name whose upload never finished is free again one day after it was stored."
      );
    case "changed":
      return "the stored file changed while it was sent; trying again will choose its place anew.";
    case "record":
      return "the file list could not be written.";
    case "blob":
      if (failed.failure === "refused") return `the storage refused it (status ${failed.status}).`;
      if (failed.failure === "too-large") return "it is larger than the storage takes.";
      if (failed.failure === "timed-out") return "the storage gave no answer in time.";
      return "no connection to the storage.";
  }
}

/** What the page says when an upload did not finish. */
export function failureMessage(failed: UploadFailure): string {
  if (failed.stage === "record" && failed.applied === "unknown") {
    // The store did not say whether it took the record: the write may still land.
    return failed.replaced
      ? "The file was stored, but the file list gave no answer: the list may not show its new size and time."
      : "The file was stored, but the file list gave no answer: it may still appear in the list. If it does not, " +
          "upload it again.";
  }
  // The blob was written over a listed file's content: the old content is gone, so the upload
  // did happen, only its size and time in the list are not updated.
  if (failed.stage === "record" && failed.replaced)
    return "The file was stored, but the file list could not be updated.";
  return `The file was not uploaded: ${notUploadedReason(failed)}`;
}

/**
 * Route "/files/:pid/up": uploads one picked file into folder `pid` with a progress bar,
 * saves its record and steps back to the list. A failure stops the bar and says why, with
 * a button back to the list.
 */
export function UploadPage() {
  const { pid = "" } = useParams();
  const user = useSoftUser();
  const navigate = useNavigate();
  const location = useLocation();
  const [picked, setPicked] = useState<File | null>(null);
  const [percent, setPercent] = useState(0);
  const [failed, setFailed] = useState<UploadFailure | null>(null);
  // The folder read started when the page is shown; a pick waits for it. A read without an
  // answer in time fails the upload as a look-up of the file list.
  const folder = useRef<Promise<Folder | { unread: unknown }>>(Promise.resolve(topFolder(pid)));
  const shown = useRef(true);

  useEffect(() => {
    shown.current = true;
    console.log({ userId: user.id });
    folder.current = loadFolder(pid, user.id).catch((error: unknown) => ({ unread: error }));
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
    const into = await folder.current;
    const outcome: UploadOutcome =
      "unread" in into
        ? { failed: { stage: "lookup" }, error: into.unread }
        : await uploadAndSave(file, into, pid, user, (p) =>
            setPercent((shownPercent) => (shownPercent === p ? shownPercent : p)),
          );
    if ("id" in outcome) {
      // A user who has gone elsewhere meanwhile stays where they are.
      if (shown.current) void navigate(-1);
      return;
    }
    if (outcome.error !== undefined) {
      // Blob errors carry no address; store errors are shown without the settings' secrets.
      const error = outcome.error;
      console.error({ upload: error instanceof BlobUploadError ? error.message : describeStoreError(error) });
    }
    setFailed(outcome.failed);
  };

  // The list led here; a page opened without a step before it goes to its list instead.
  const backToList = () => {
    if (location.key === "default") void navigate(fileListPath(pid), { replace: true });
    else void navigate(-1);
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
              <LinearProgress
                variant="determinate"
                color={failed ? "error" : "primary"}
                value={percent}
                // A failed upload's bar stands where it is, without easing towards its last value.
                sx={failed ? { "& .MuiLinearProgress-bar": { transition: "none" } } : undefined}
              />
              {failed && (
                <>
                  <Typography role="alert" variant="body2" color="error" sx={{ mt: 2, textAlign: "left" }}>
                    {failureMessage(failed)}
                  </Typography>
                  <Button variant="outlined" sx={{ mt: 2 }} onClick={backToList}>
                    Back to the list
                  </Button>
                </>
              )}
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
