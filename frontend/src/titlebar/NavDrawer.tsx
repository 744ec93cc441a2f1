import AccountBalanceIcon from "@mui/icons-material/AccountBalance";
import BarChartIcon from "@mui/icons-material/BarChart";
import CategoryIcon from "@mui/icons-material/Category";
import HomeIcon from "@mui/icons-material/Home";
import PointOfSaleIcon from "@mui/icons-material/PointOfSale";
import ShoppingCartIcon from "@mui/icons-material/ShoppingCart";
import Box from "@mui/material/Box";
import Divider from "@mui/material/Divider";
import Drawer from "@mui/material/Drawer";
import List from "@mui/material/List";
import ListItemButton from "@mui/material/ListItemButton";
import ListItemIcon from "@mui/material/ListItemIcon";
import ListItemText from "@mui/material/ListItemText";
import { Fragment, type ReactNode } from "react";
import { Link } from "react-router";
import { RoutePaths } from "../routes/paths";

const entries: ReadonlyArray<{ text: string; to: string; icon: ReactNode }> = [
  { text: "Home", to: RoutePaths.HOME, icon: <HomeIcon /> },
  { text: "Sales", to: "/invvch/sales/list", icon: <PointOfSaleIcon /> },
  { text: "Purchase", to: "/invvch/p/list", icon: <ShoppingCartIcon /> },
  { text: "Stock Items", to: "/itm/list/all", icon: <CategoryIcon /> },
  { text: "Ledgers", to: "/ledger/0/list", icon: <AccountBalanceIcon /> },
  { text: "Reports", to: "/rpt/0/list", icon: <BarChartIcon /> },
];

export interface NavDrawerProps {
  open: boolean;
  onClose: () => void;
}

/** Navigation drawer opened by the title bar's menu button on the home route. */
export function NavDrawer({ open, onClose }: NavDrawerProps) {
  return (
    <Drawer anchor="left" open={open} onClose={onClose}>
      <Box sx={{ width: 250, mt: "48px", WebkitAppRegion: "no-drag" }} role="presentation">
        <List disablePadding>
          {entries.map((entry) => (
            <Fragment key={entry.text}>
              <ListItemButton component={Link} to={entry.to} onClick={onClose}>
                <ListItemIcon>{entry.icon}</ListItemIcon>
                <ListItemText primary={entry.text} />
              </ListItemButton>
              <Divider />
            </Fragment>
          ))}
        </List>
      </Box>
    </Drawer>
  );
}
