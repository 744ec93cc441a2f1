// The list rules of the share page: search hits in the contact list, the access lists a
// share writes, and which of a file's access chips the page draws.
import type { AccessName, FileRecord } from "../records/recordTypes";

/** Search texts shorter than this run no lookup. */
export const SEARCH_MIN_LENGTH = 9;

/**
 * A person the page can share with: a contact copy or a user found by the search.
 * In both cases `id` is the person's user id.
 */
export interface Person {
  id: string;
  contactName: string;
  phoneNo: string;
}

/** Whether a change of the search field to `text` looks the text up. */
export function runsLookup(text: string): boolean {
  return text.length >= SEARCH_MIN_LENGTH;
}

/**
 * The contact list after a search found `hit`: the hit first, unless a listed person
 * has the same phone number (then the very same list).
 */
export function withHit<P extends Person>(list: readonly P[], hit: P): readonly P[] {
  return list.some((p) => p.phoneNo === hit.phoneNo) ? list : [hit, ...list];
}

/**
 * New access lists for sharing `file` with `person`: the file's lists as they are when the
 * person is already in `access`, else with the person appended to both. Always new
 * arrays, so that the file's own lists (possibly frozen) are never changed.
 */
export function grantAccess(
  file: Pick<FileRecord, "access" | "accessNames">,
  person: Person,
): { access: string[]; accessNames: AccessName[] } {
  const access = [...(file.access ?? [])];
  const accessNames = [...(file.accessNames ?? [])];
  if (!access.includes(person.id)) {
    access.push(person.id);
    accessNames.push({ id: person.id, uname: person.contactName ?? "", phone: person.phoneNo ?? "" });
  }
  return { access, accessNames };
}

/**
 * The file card lays its access chips out in rows of this many, so that every row has the
 * same height and the card can draw only the rows near its view: a file may have
 * hundreds of thousands of grants.
 */
export const CHIPS_PER_ROW = 3;
/**
 * Rows of chips in the file card's view, whole or in part: three whole rows and half of the
 * fourth, which shows that more rows scroll.
 */
export const SHOWN_CHIP_ROWS = 4;
/** Rows drawn beyond each edge of the view, so that a short scroll finds its chips drawn. */
export const SPARE_CHIP_ROWS = 4;

/** One drawn row of access chips: its position among all rows, and its chips in list order. */
export interface ChipRow {
  row: number;
  chips: { key: string; label: string }[];
}

/** How many rows of chips `grants` access entries take. */
export function chipRowCount(grants: number): number {
  return Math.ceil(grants / CHIPS_PER_ROW);
}

/**
 * The rows of chips to draw when row `topRow` is the first in view: the shown rows and the
 * spare ones around them that exist. The work is that of the drawn chips, whatever the
 * length of `names`.
 */
export function drawnChipRows(names: readonly AccessName[], topRow: number): ChipRow[] {
  const from = Math.max(0, topRow - SPARE_CHIP_ROWS);
  const to = Math.min(chipRowCount(names.length), topRow + SHOWN_CHIP_ROWS + SPARE_CHIP_ROWS);
  const rows: ChipRow[] = [];
  for (let row = from; row < to; row += 1) {
    const chips: ChipRow["chips"] = [];
    const end = Math.min(names.length, (row + 1) * CHIPS_PER_ROW);
    for (let i = row * CHIPS_PER_ROW; i < end; i += 1) {
      const name = names[i]!;
      // Positions keep keys apart where an id occurs twice.
      chips.push({ key: `${i}:${name.id}`, label: chipLabel(name) });
    }
    rows.push({ row, chips });
  }
  return rows;
}

/** The label of an access chip: the name when there is one, else the phone number. */
export function chipLabel(name: Pick<AccessName, "uname" | "phone">): string {
  return name.uname ? name.uname : name.phone;
}

/** Longest text of a tooltip: the engine lays a tooltip out whole, however long. */
export const TITLE_MAX_LENGTH = 1000;

/** The tooltip of a name: the name, or its first TITLE_MAX_LENGTH characters and an ellipsis. */
export function nameTitle(name: string): string {
  if (name.length <= TITLE_MAX_LENGTH) return name;
  // Whole characters only: a pair of UTF-16 halves is never split.
  const cut = name.slice(0, TITLE_MAX_LENGTH);
  return `${/[\uD800-\uDBFF]$/.test(cut) ? cut.slice(0, -1) : cut}\u2026`;
}

/** The first character of a name for an avatar ("" for an empty name). */
export function initialOf(name: string | undefined): string {
  return Array.from(name ?? "")[0] ?? "";
}
