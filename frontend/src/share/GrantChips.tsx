import DeleteIcon from "@mui/icons-material/Delete";
import Box from "@mui/material/Box";
import Chip from "@mui/material/Chip";
import { useState } from "react";
import type { AccessName } from "../records/recordTypes";
import { CHIPS_PER_ROW, SHOWN_CHIP_ROWS, chipRowCount, drawnChipRows } from "./shareLists";

/** A chip's height (32 px) and the 4 px between rows. */
const ROW_PITCH = 36;
const GAP = 4;

// Revoking access is not offered: a chip's delete icon does nothing.
const keepAccess = () => {};

/**
 * One outlined chip per entry of `names`, in list order, in rows of equal height. The box
 * is as high as its rows up to three and a half and scrolls beyond; only the rows near its
 * view are drawn, so that a file with any number of grants draws and scrolls at once.
 */
export function GrantChips({ names }: { names: readonly AccessName[] }) {
  const [topRow, setTopRow] = useState(0);
  const rows = chipRowCount(names.length);
  return (
    <Box
      data-testid="grant-chips"
      onScroll={(event) => setTopRow(Math.floor(event.currentTarget.scrollTop / ROW_PITCH))}
      sx={{ mt: 2, maxHeight: (SHOWN_CHIP_ROWS - 0.5) * ROW_PITCH, overflowY: "auto" }}
    >
      {/* The height of every row, drawn or not, so that the scroll bar covers the whole list. */}
      <Box sx={{ position: "relative" }} style={{ height: Math.max(0, rows * ROW_PITCH - GAP) }}>
        {drawnChipRows(names, topRow).map(({ row, chips }) => (
          <Box
            key={row}
            sx={{ position: "absolute", left: 0, right: 0, display: "flex", justifyContent: "center", gap: `${GAP}px` }}
            style={{ top: row * ROW_PITCH }}
          >
            {chips.map(({ key, label }) => (
              <Chip
                key={key}
                variant="outlined"
                label={label}
                // A long name is cut with an ellipsis; the row keeps its chips side by side.
                sx={{ maxWidth: `calc((100% - ${(CHIPS_PER_ROW - 1) * GAP}px) / ${CHIPS_PER_ROW})` }}
                deleteIcon={<DeleteIcon data-testid="DeleteIcon" />}
                onDelete={keepAccess}
              />
            ))}
          </Box>
        ))}
      </Box>
    </Box>
  );
}
