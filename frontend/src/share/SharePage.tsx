import SearchIcon from "@mui/icons-material/Search";
import Box from "@mui/material/Box";
import Button from "@mui/material/Button";
import Card from "@mui/material/Card";
import CardActions from "@mui/material/CardActions";
import CardContent from "@mui/material/CardContent";
import CardHeader from "@mui/material/CardHeader";
import Divider from "@mui/material/Divider";
import IconButton from "@mui/material/IconButton";
import InputAdornment from "@mui/material/InputAdornment";
import LinearProgress from "@mui/material/LinearProgress";
import List from "@mui/material/List";
import TextField from "@mui/material/TextField";
import Typography from "@mui/material/Typography";
import { useEffect, useState } from "react";
import { useNavigate, useParams } from "react-router";
import { useSoftUser } from "../app/hooks";
import { addToMyContacts, findUserByPhone, getFile, listMyContacts, updateAccess } from "../records/recordStore";
import { defaultFile, type FileRecord } from "../records/recordTypes";
import { ContactItem } from "./ContactItem";
import { GrantChips } from "./GrantChips";
import { grantAccess, nameTitle, runsLookup, withHit, type Person } from "./shareLists";

const CARD_WIDTH = 500;

/** Route "/files/:id/share": gives one more person access to file record `id`. */
export function SharePage() {
  const { id = "" } = useParams();
  const user = useSoftUser();
  const navigate = useNavigate();
  const [progress, setProgress] = useState(false);
  const [searchText, setSearchText] = useState("");
  const [contacts, setContacts] = useState<readonly Person[]>([]);
  const [selected, setSelected] = useState(-1);
  const [file, setFile] = useState<FileRecord>(() => ({ ...defaultFile }));

  // Once each time the page is shown: the contacts, then the file. When the contacts
  // cannot be read the file is not read either and the progress bar stays on.
  useEffect(() => {
    const loadShare = async () => {
      setProgress(true);
      setSelected(-1);
      const myContacts = await listMyContacts();
      const record = await getFile(id);
      setContacts(myContacts);
      // No record under this id: the empty file, as before loading.
      setFile(record ?? { ...defaultFile });
      setProgress(false);
    };
    loadShare().catch(() => undefined);
  }, [id]);

  // Every change of the field; from 9 characters on, each change looks the text up as
  // typed. A hit is tested against the list as it is when the answer arrives.
  const searchContact = async (text: string) => {
    setSearchText(text);
    if (runsLookup(text)) {
      setProgress(true);
      try {
        const hit = await findUserByPhone(text);
        if (hit) setContacts((list) => withHit(list, hit));
      } catch {
        // The list stays as it is, and so does the progress bar, until the next change.
        return;
      }
    }
    setProgress(false);
  };

  const shareFile = async () => {
    if (selected === -1) return;
    const person = contacts[selected];
    if (person === undefined) return;
    console.log({ contact: person });
    const shared: FileRecord = { ...file, ...grantAccess(file, person) };
    console.log({ file: shared });
    const update = await updateAccess(shared, id, {
      id: person.id,
      uname: person.contactName ?? "",
      phone: person.phoneNo ?? "",
    });
    console.log({ update });
    // A refused write leaves the page as it is (the store has reported it).
    if (update === 0) return;
    try {
      await addToMyContacts(person, user.id);
    } catch {
      return;
    }
    void navigate(-1);
  };

  return (
    <Box
      data-page="share"
      data-id={id}
      sx={{
        flexGrow: 1,
        minHeight: 0,
        width: "100%",
        display: "flex",
        flexDirection: "row",
        justifyContent: "center",
        alignItems: "flex-start",
        p: 1,
      }}
    >
      <Box sx={{ width: CARD_WIDTH, maxHeight: "100%", display: "flex", flexDirection: "column", gap: 2 }}>
        <Card data-testid="file-card" sx={{ width: CARD_WIDTH, flexShrink: 0 }}>
          <CardContent sx={{ textAlign: "center" }}>
            {/* At most three lines, cut with an ellipsis, so that the share card stays in the window. */}
            <Typography
              variant="body1"
              title={nameTitle(file.fileName)}
              sx={{
                fontWeight: "bold",
                overflowWrap: "anywhere",
                display: "-webkit-box",
                WebkitBoxOrient: "vertical",
                WebkitLineClamp: 3,
                overflow: "hidden",
              }}
              data-testid="file-name"
            >
              {file.fileName}
            </Typography>
            <Typography variant="body2" sx={{ fontWeight: "bold" }} data-testid="file-size">
              {file.fileSize}
            </Typography>
            <GrantChips key={id} names={file.accessNames ?? []} />
          </CardContent>
        </Card>
        <Card
          data-testid="share-card"
          sx={{ width: CARD_WIDTH, minHeight: 0, display: "flex", flexDirection: "column" }}
        >
          <CardHeader title="SHARE TO" slotProps={{ title: { variant: "body2", sx: { fontWeight: "bold" } } }} />
          <Divider />
          <CardContent sx={{ flex: "1 1 auto", minHeight: 0, display: "flex", flexDirection: "column" }}>
            <TextField
              label="Search by Phone No"
              value={searchText}
              onChange={(event) => void searchContact(event.target.value)}
              slotProps={{
                input: {
                  endAdornment: (
                    <InputAdornment position="end">
                      <IconButton aria-label="search" edge="end" size="small">
                        <SearchIcon sx={{ fontSize: 18 }} />
                      </IconButton>
                    </InputAdornment>
                  ),
                },
              }}
            />
            {progress && <LinearProgress />}
            {/* The list scrolls inside the card, so that SHARE stays in view. */}
            <List dense disablePadding sx={{ mt: 2, minHeight: 0, overflowY: "auto" }}>
              {contacts.map((contact, idx) => (
                <ContactItem key={idx} contact={contact} selected={selected} setSelected={setSelected} idx={idx} />
              ))}
            </List>
          </CardContent>
          <CardActions>
            <Button fullWidth onClick={() => void shareFile()}>
              SHARE
            </Button>
          </CardActions>
        </Card>
      </Box>
    </Box>
  );
}
