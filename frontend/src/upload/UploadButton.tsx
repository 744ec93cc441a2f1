import CloudUploadIcon from "@mui/icons-material/CloudUpload";
import Button from "@mui/material/Button";
import { styled } from "@mui/material/styles";
import type { ChangeEvent } from "react";

/** A file input for one file of any type, kept in the page for its label but drawn as nothing. */
export const HiddenFileInput = styled("input")({
  position: "absolute",
  bottom: 0,
  left: 0,
  width: 1,
  height: 1,
  overflow: "hidden",
  whiteSpace: "nowrap",
  clip: "rect(0 0 0 0)",
  clipPath: "inset(50%)",
});

export interface UploadButtonProps {
  label: string;
  onFileSelect: (event: ChangeEvent<HTMLInputElement>) => void;
}

/**
 * A large text button that is the label of a hidden file input: clicking it opens the
 * system's file dialog; the input's change events go to `onFileSelect` as they are.
 */
export function UploadButton({ label, onFileSelect }: UploadButtonProps) {
  return (
    <Button
      component="label"
      role={undefined}
      tabIndex={-1}
      variant="text"
      size="large"
      color="primary"
      fullWidth
      startIcon={<CloudUploadIcon />}
      sx={{ height: 250 }}
    >
      {label} <HiddenFileInput type="file" onChange={onFileSelect} />
    </Button>
  );
}
