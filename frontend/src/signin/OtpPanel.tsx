import Button from "@mui/material/Button";
import Grid from "@mui/material/Grid";
import TextField from "@mui/material/TextField";
import Typography from "@mui/material/Typography";
import { useState } from "react";
import { useNavigate } from "react-router";
import { useAppDispatch } from "../app/hooks";
import { MessageLine } from "./MessageLine";
import { codeMatches, signInByPhone, SignInTexts } from "./signinSteps";

export interface OtpPanelProps {
  /** The number the code went to. */
  phone: string;
  /** The code of that send. */
  otp: string;
  /** The page's switch for the panel; the panel closes itself with false. */
  onBack: (open: boolean) => void;
}

/** Takes the code the user received and signs the user of `phone` in when it matches. */
export function OtpPanel({ phone, otp, onBack }: OtpPanelProps) {
  const dispatch = useAppDispatch();
  const navigate = useNavigate();
  const [entered, setEntered] = useState("");
  const [message, setMessage] = useState("");
  const [busy, setBusy] = useState(false);

  async function verifyCode() {
    if (!codeMatches(entered, otp)) {
      setMessage(SignInTexts.INVALID_OTP);
      return;
    }
    setBusy(true);
    // Runs to its end even when the panel is closed meanwhile.
    await signInByPhone(phone, { dispatch, navigate: (to) => void navigate(to) });
  }

  return (
    <Grid size={12}>
      <Grid container spacing="10px">
        <Grid size={12}>
          <Typography variant="h5" sx={{ textAlign: "center" }}>
            VERIFY
          </Typography>
        </Grid>
        <Grid size={12}>
          <Typography variant="body2" sx={{ textAlign: "center" }}>
            OTP sent to your whatsapp number
          </Typography>
        </Grid>
        <Grid size={12}>
          <TextField label="Enter OTP" fullWidth value={entered} onChange={(event) => setEntered(event.target.value)} />
        </Grid>
        <MessageLine message={message} />
        <Grid size={12}>
          <Button variant="contained" color="warning" fullWidth disabled={busy} onClick={() => void verifyCode()}>
            SIGN-IN
          </Button>
        </Grid>
        <Grid size={12}>
          <Button variant="text" color="warning" fullWidth onClick={() => onBack(false)}>
            BACK
          </Button>
        </Grid>
      </Grid>
    </Grid>
  );
}
