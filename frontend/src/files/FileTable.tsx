import DownloadIcon from "@mui/icons-material/Download";
import ShareIcon from "@mui/icons-material/Share";
import IconButton from "@mui/material/IconButton";
import Table from "@mui/material/Table";
import TableBody from "@mui/material/TableBody";
import TableCell from "@mui/material/TableCell";
import TableContainer from "@mui/material/TableContainer";
import TableHead from "@mui/material/TableHead";
import TableRow from "@mui/material/TableRow";
import type { NavigateFunction } from "react-router";
import { downloadLink } from "../blob/blobLinks";
import type { FileRecord, WithId } from "../records/recordTypes";
import { sharePath } from "../routes/paths";
import { formatDate, formatSize } from "./format";

const icon = { fontSize: 18 } as const;

export interface FileRowProps {
  row: WithId<FileRecord>;
  nav: NavigateFunction;
}

/** One file: name, date, size, its download link and the way to its share page. */
export function FileRow({ row, nav }: FileRowProps) {
  const href = downloadLink(row.fileLink ?? "");
  return (
    <TableRow hover>
      {/* A long name breaks anywhere, even without blanks, so that the row's icons stay
          inside the window; the other columns keep their widths. */}
      <TableCell component="th" scope="row" align="left" sx={{ overflowWrap: "anywhere", wordBreak: "break-word" }}>
        {row.displayName}
      </TableCell>
      <TableCell align="center">{formatDate(row.updateOn)}</TableCell>
      <TableCell align="center">{formatSize(row.fileSize, 2)}</TableCell>
      <TableCell align="center">
        {/* A plain link to the blob: the webview itself follows it, away from the page.
            Without a stored link to a blob of the container there is no address and the icon
            does nothing. */}
        <IconButton component="a" href={href === "" ? undefined : href} aria-label="download" sx={{ p: 0 }}>
          <DownloadIcon sx={icon} />
        </IconButton>
      </TableCell>
      <TableCell align="center">
        <IconButton aria-label="share" sx={{ p: 0 }} onClick={() => void nav(sharePath(row.id))}>
          <ShareIcon sx={icon} />
        </IconButton>
      </TableCell>
    </TableRow>
  );
}

export interface FileTableProps {
  rows: WithId<FileRecord>[];
  nav: NavigateFunction;
}

/** The files in list order under a header row that stays in view while the rows scroll. */
export function FileTable({ rows, nav }: FileTableProps) {
  return (
    <TableContainer sx={{ minHeight: 400, height: "100%", overflowY: "auto" }}>
      <Table size="small" stickyHeader>
        <TableHead>
          <TableRow>
            <TableCell align="left">Name</TableCell>
            <TableCell align="left" sx={{ width: 150 }}>
              Date
            </TableCell>
            <TableCell align="left" sx={{ width: 100 }}>
              Size
            </TableCell>
            <TableCell align="center" sx={{ width: 30 }}>
              Download
            </TableCell>
            <TableCell align="center" sx={{ width: 50 }}>
              Share
            </TableCell>
          </TableRow>
        </TableHead>
        <TableBody>
          {rows.map((row) => (
            <FileRow key={row.id} row={row} nav={nav} />
          ))}
        </TableBody>
      </Table>
    </TableContainer>
  );
}
