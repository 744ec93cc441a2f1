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

/** What a button right of the title does when clicked (besides the link, which goes). */
type BarCommand = "userMenu" | "minimize" | "close";

/** A button right of the title: a link to a route, or a command. */
type BarButton = { label: string; Icon: typeof HomeIcon } & ({ to: string } | { command: BarCommand });

/** The buttons right of the title, in order. */
const barButtons: readonly BarButton[] = [
  { label: "home", Icon: HomeIcon, to: RoutePaths.HOME },
  { label: "user", Icon: SettingsIcon, command: "userMenu" },
  { label: "minimize", Icon: RemoveIcon, command: "minimize" },
  { label: "close", Icon: CloseIcon, command: "close" },
];

/** The user button names the menu it opens. */
const userMenuAttributes = { "aria-controls": "menu-appbar", "aria-haspopup": "true" } as const;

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

  const run = (command: BarCommand, button: HTMLElement) => {
    if (command === "userMenu") setMenuAnchor(button);
    else ignoreReply(windowControls[command]());
  };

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
        {barButtons.map(({ label, Icon, ...action }) =>
          "to" in action ? (
            <IconButton
              key={label}
              size="small"
              color="inherit"
              aria-label={label}
              component={Link}
              to={action.to}
              sx={noDrag}
            >
              <Icon sx={icon} />
            </IconButton>
          ) : (
            <IconButton
              key={label}
              size="small"
              color="inherit"
              aria-label={label}
              {...(action.command === "userMenu" ? userMenuAttributes : {})}
              sx={noDrag}
              onClick={(event) => run(action.command, event.currentTarget)}
            >
              <Icon sx={icon} />
            </IconButton>
          ),
        )}
      </Toolbar>
      <UserMenu anchorEl={menuAnchor} onClose={() => setMenuAnchor(null)} />
      <NavDrawer open={drawerOpen} onClose={() => setDrawerOpen(false)} />
    </AppBar>
  );
}
