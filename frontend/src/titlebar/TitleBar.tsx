import ArrowBackIcon from "@mui/icons-material/ArrowBack";
import CloseIcon from "@mui/icons-material/Close";
import HomeIcon from "@mui/icons-material/Home";
import MenuIcon from "@mui/icons-material/Menu";
import RemoveIcon from "@mui/icons-material/Remove";
import SettingsIcon from "@mui/icons-material/Settings";
import AppBar from "@mui/material/AppBar";
import IconButton from "@mui/material/IconButton";
import Toolbar from "@mui/material/Toolbar";
import Typography from "@mui/material/Typography";
import { useMemo, useState } from "react";
import { Link, useLocation, useNavigate } from "react-router";
import { WindowControls } from "../bridge/windowControls";
import { RoutePaths } from "../routes/paths";
import { NavDrawer } from "./NavDrawer";
import { UserMenu } from "./UserMenu";

const icon = { fontSize: 18 } as const;

// The whole bar moves the frameless window; its controls stay clickable.
const dragRegion = { WebkitAppRegion: "drag" } as const;
const noDrag = { WebkitAppRegion: "no-drag" } as const;

function ignoreReply(reply: Promise<unknown>): void {
  reply.catch(() => undefined);
}

/** The page-drawn title bar of the frameless window. */
export function TitleBar() {
  const location = useLocation();
  const navigate = useNavigate();
  const windowControls = useMemo(() => new WindowControls(), []);
  const [menuAnchor, setMenuAnchor] = useState<HTMLElement | null>(null);
  const [drawerOpen, setDrawerOpen] = useState(false);
  const onHome = location.pathname === RoutePaths.HOME;

  return (
    <AppBar
      position="fixed"
      variant="outlined"
      elevation={0}
      color="primary"
      data-testid="title-bar"
      sx={{ ...dragRegion, boxShadow: "none" }}
    >
      <Toolbar variant="dense" sx={{ display: "flex", flexDirection: "row", alignItems: "center" }}>
        <IconButton
          color="inherit"
          disableRipple
          aria-label={onHome ? "menu" : "back"}
          sx={noDrag}
          onClick={() => (onHome ? setDrawerOpen(true) : void navigate(-1))}
        >
          {" "}
          {onHome ? <MenuIcon sx={icon} /> : <ArrowBackIcon sx={icon} />}
        </IconButton>
        <Typography variant="body1" sx={{ flexGrow: 1 }}>
          ORVANE
        </Typography>
        <IconButton size="small" color="inherit" aria-label="home" component={Link} to={RoutePaths.HOME} sx={noDrag}>
          <HomeIcon sx={icon} />
        </IconButton>
        <IconButton
          size="small"
          color="inherit"
          aria-label="user"
          aria-controls="menu-appbar"
          aria-haspopup="true"
          sx={noDrag}
          onClick={(event) => setMenuAnchor(event.currentTarget)}
        >
          <SettingsIcon sx={icon} />
        </IconButton>
        <IconButton
          size="small"
          color="inherit"
          aria-label="minimize"
          sx={noDrag}
          onClick={() => ignoreReply(windowControls.minimize())}
        >
          <RemoveIcon sx={icon} />
        </IconButton>
        <IconButton
          size="small"
          color="inherit"
          aria-label="close"
          sx={noDrag}
          onClick={() => ignoreReply(windowControls.close())}
        >
          <CloseIcon sx={icon} />
        </IconButton>
      </Toolbar>
      <UserMenu anchorEl={menuAnchor} onClose={() => setMenuAnchor(null)} />
      <NavDrawer open={drawerOpen} onClose={() => setDrawerOpen(false)} />
    </AppBar>
  );
}
