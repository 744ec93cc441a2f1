import Menu from "@mui/material/Menu";
import MenuItem from "@mui/material/MenuItem";
import { Link, useLocation } from "react-router";
import { RoutePaths } from "../routes/paths";
import { currentThemeMode, toggleTheme } from "../theme/themes";

export interface UserMenuProps {
  anchorEl: HTMLElement | null;
  onClose: () => void;
}

/** The title bar's pop-up menu: profile, theme switch and sign-out. */
export function UserMenu({ anchorEl, onClose }: UserMenuProps) {
  const location = useLocation();
  const here = `${location.pathname}${location.search}`;
  const themeEntry = currentThemeMode() === "light" ? "Dark Theme" : "Light Theme";

  return (
    <Menu
      id="menu-appbar"
      anchorEl={anchorEl}
      anchorOrigin={{ vertical: "top", horizontal: "right" }}
      transformOrigin={{ vertical: "top", horizontal: "right" }}
      keepMounted
      open={Boolean(anchorEl)}
      onClose={onClose}
    >
      <MenuItem component={Link} to={RoutePaths.SIGN_OUT} onClick={onClose}>
        Profile
      </MenuItem>
      <MenuItem component={Link} to={here} onClick={() => toggleTheme(onClose)}>
        {themeEntry}
      </MenuItem>
      <MenuItem component={Link} to={RoutePaths.SIGN_OUT} onClick={onClose}>
        Sign Out
      </MenuItem>
    </Menu>
  );
}
