import Alert from "@mui/material/Alert";
import Grid from "@mui/material/Grid";

/** The form's message under its field, as an error alert; nothing while the message is empty. */
export function MessageLine({ message }: { message: string }) {
  if (message === "") return null;
  return (
    <Grid size={12}>
      <Alert severity="error">{message}</Alert>
    </Grid>
  );
}
