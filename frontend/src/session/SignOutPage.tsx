import Button from "@mui/material/Button";
import Card from "@mui/material/Card";
import CardActions from "@mui/material/CardActions";
import CardContent from "@mui/material/CardContent";
import CardHeader from "@mui/material/CardHeader";
import Divider from "@mui/material/Divider";
import Grid from "@mui/material/Grid";
import Typography from "@mui/material/Typography";
import { Link, useNavigate } from "react-router";
import { useAppDispatch } from "../app/hooks";
import { RoutePaths } from "../routes/paths";
import { CentredColumn } from "./CentredColumn";
import { signOut } from "./signOut";

/** Route "/usr/sign/out": asks before signing out. */
export function SignOutPage() {
  const dispatch = useAppDispatch();
  const navigate = useNavigate();

  return (
    <CentredColumn>
      <Card sx={{ width: 450 }}>
        <CardHeader
          title={
            <Typography variant="body1" sx={{ fontWeight: 700 }}>
              SIGN OUT
            </Typography>
          }
          disableTypography
        />
        <Divider />
        <CardContent>
          <Grid container spacing={3}>
            <Grid size={12}>
              <Typography variant="body2">Do you really want to sign out and exit?</Typography>
            </Grid>
          </Grid>
        </CardContent>
        <CardActions>
          <Button variant="text" color="warning" onClick={() => signOut(dispatch, (to) => void navigate(to))}>
            Sign Out
          </Button>
          <Button variant="text" component={Link} to={RoutePaths.START}>
            Cancel
          </Button>
        </CardActions>
      </Card>
    </CentredColumn>
  );
}
