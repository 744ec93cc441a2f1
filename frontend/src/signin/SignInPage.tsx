import LockOutlined from "@mui/icons-material/LockOutlined";
import Avatar from "@mui/material/Avatar";
import Box from "@mui/material/Box";
import Button from "@mui/material/Button";
import Card from "@mui/material/Card";
import CardContent from "@mui/material/CardContent";
import Grid from "@mui/material/Grid";
import TextField from "@mui/material/TextField";
import Typography from "@mui/material/Typography";
import { useState } from "react";
import { MessageLine } from "./MessageLine";
import { OtpPanel } from "./OtpPanel";
import { beginSend, deliver, SignInTexts } from "./signinSteps";

/** Route "/usr/sign/in": the phone form, and the code panel in the same card once a code is sent. */
export function SignInPage() {
  const [phone, setPhone] = useState("");
  const [message, setMessage] = useState("");
  const [busy, setBusy] = useState(false);
  const [panelOpen, setPanelOpen] = useState(false);
  const [otp, setOtp] = useState("");
  const [sentPhone, setSentPhone] = useState("");

  async function sendCode() {
    const pending = beginSend(phone);
    if (pending === null) {
      setMessage(SignInTexts.PHONE_MISSING);
      return;
    }
    setBusy(true);
    // A failure notice belongs to the earlier send only.
    setMessage((current) => (current === SignInTexts.SEND_FAILED ? "" : current));
    setOtp(pending.otp);
    setSentPhone(pending.sentPhone);
    const delivered = await deliver(pending);
    setBusy(false);
    if (delivered) {
      setPanelOpen(true);
    } else {
      setMessage(SignInTexts.SEND_FAILED);
    }
  }

  return (
    <Box
      data-page="sign-in"
      sx={{ flexGrow: 1, width: "100%", display: "flex", justifyContent: "center", minHeight: 0 }}
    >
      <Grid container spacing={3} sx={{ width: "80%", height: "100%", alignItems: "center", justifyContent: "center" }}>
        <Grid size={{ xs: 12, md: 6, lg: 4, xl: 3 }}>
          <Card>
            <CardContent>
              <Grid container spacing={2}>
                {panelOpen ? (
                  <OtpPanel phone={sentPhone} otp={otp} onBack={setPanelOpen} />
                ) : (
                  <>
                    <Grid size={12} sx={{ display: "flex", justifyContent: "center" }}>
                      <Avatar sx={{ bgcolor: "#006565" }}>
                        <LockOutlined />
                      </Avatar>
                    </Grid>
                    <Grid size={12}>
                      <Typography variant="h6" sx={{ textAlign: "center", mb: "1em" }}>
                        SIGN-IN
                      </Typography>
                    </Grid>
                    <Grid size={12}>
                      <TextField
                        type="number"
                        label="Phone No"
                        fullWidth
                        value={phone}
                        onChange={(event) => setPhone(event.target.value)}
                      />
                    </Grid>
                    <MessageLine message={message} />
                    <Grid size={12}>
                      <Button variant="contained" fullWidth disabled={busy} onClick={() => void sendCode()}>
                        {busy ? "Plese Wait..." : "SIGN IN"}
                      </Button>
                    </Grid>
                  </>
                )}
              </Grid>
            </CardContent>
          </Card>
        </Grid>
      </Grid>
    </Box>
  );
}
