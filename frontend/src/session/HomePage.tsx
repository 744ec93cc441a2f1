import Box from "@mui/material/Box";
import { useEffect } from "react";
import { useNavigate } from "react-router";
import { useSoftUser } from "../app/hooks";
import { fileListPath } from "../routes/paths";
import { Spinner } from "./Spinner";

/** Route "/app/0/home": passes on to the signed-in user's file list the moment it is shown. */
export function HomePage() {
  const navigate = useNavigate();
  const user = useSoftUser();

  useEffect(() => {
    void navigate(fileListPath(user.id));
    // Once, when the page is shown: it only passes on, and is gone with the navigation.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, []);

  return (
    <Box sx={{ flexGrow: 1, width: "100%", display: "flex", alignItems: "center", justifyContent: "center" }}>
      <Spinner />
    </Box>
  );
}
