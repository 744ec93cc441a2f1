import Box from "@mui/material/Box";
import type { ReactNode } from "react";

/** The whole content area as one column, its content centred both ways. */
export function CentredColumn({ children }: { children: ReactNode }) {
  return (
    <Box
      sx={{
        width: "100%",
        height: "100%",
        display: "flex",
        flexDirection: "column",
        alignItems: "center",
        justifyContent: "center",
      }}
    >
      {children}
    </Box>
  );
}
