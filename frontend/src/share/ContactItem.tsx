import PersonIcon from "@mui/icons-material/Person";
import Avatar from "@mui/material/Avatar";
import Checkbox from "@mui/material/Checkbox";
import ListItem from "@mui/material/ListItem";
import ListItemAvatar from "@mui/material/ListItemAvatar";
import ListItemText from "@mui/material/ListItemText";
import { initialOf, type Person } from "./shareLists";

export interface ContactItemProps {
  contact: Person;
  /** The selected position of the list, -1 for none. */
  selected: number;
  setSelected: (idx: number) => void;
  /** This item's position in the list. */
  idx: number;
}

/** One person of the share page's list; a click anywhere on it marks its position. */
export function ContactItem({ contact, selected, setSelected, idx }: ContactItemProps) {
  const initial = initialOf(contact.contactName);
  const mark = () => setSelected(idx);
  return (
    <ListItem
      dense
      divider
      data-testid="contact-item"
      onClick={mark}
      sx={{ cursor: "pointer" }}
      secondaryAction={
        <Checkbox
          edge="end"
          size="small"
          checked={idx === selected}
          onChange={mark}
          slotProps={{ input: { "aria-label": `mark ${contact.phoneNo}` } }}
        />
      }
    >
      <ListItemAvatar>
        <Avatar sx={{ width: 32, height: 32 }}>{initial === "" ? <PersonIcon data-testid="PersonIcon" /> : initial}</Avatar>
      </ListItemAvatar>
      {/* An empty name still takes its line, so the phone number stays second. */}
      <ListItemText primary={contact.contactName || "\u00a0"} secondary={contact.phoneNo} />
    </ListItem>
  );
}
