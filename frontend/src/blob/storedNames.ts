// The stored name of a picked file: the name under which its bytes and its record are kept.
// Stored names are built from the picked name (and the uploader, for the third name) alone,
// so that every upload of one file by one user finds the same names; they must never change.

const WHITE_SPACE = "\\t\\n\\v\\f\\r \\u00a0\\u1680\\u2000-\\u200a\\u2028\\u2029\\u202f\\u205f\\u3000\\ufeff";
const NOT_KEPT = new RegExp(`[^a-z0-9.${WHITE_SPACE}]`, "g");
const SPACE_RUN = new RegExp(`[${WHITE_SPACE}]+`, "g");

const ASCII_LETTER = /[a-z]/;
const ASCII_LETTER_OR_DIGIT = /[a-z0-9]/g;
const LETTER_OR_DIGIT = /[\p{L}\p{N}]/u;
const DOTS_AND_HYPHENS = /^[.-]*$/;

/**
 * The stored name of a picked file: lower case, ASCII letters, digits and "." only, blanks
 * as "-". When that would lose what tells names apart (letters or digits of other scripts
 * were removed and the stem before the last "." keeps no ASCII letter, or nothing but dots
 * and hyphens is left), the stem is a tag of the whole lower-cased name instead, so that
 * different names keep different blobs and no stored name is "", "." or "..".
 */
export function normalizeFileName(name: string): string {
  const lower = name.toLowerCase();
  // Upper-case ASCII never survives the lower-casing, so A-Z need not be kept.
  const kept = lower.replace(NOT_KEPT, "").replace(SPACE_RUN, "-");
  const dot = kept.lastIndexOf(".");
  const stem = dot < 0 ? kept : kept.slice(0, dot);
  const lostLetters = LETTER_OR_DIGIT.test(lower.replace(ASCII_LETTER_OR_DIGIT, ""));
  if (!DOTS_AND_HYPHENS.test(kept) && (ASCII_LETTER.test(stem) || !lostLetters)) return kept;
  // The extension stays when it names something ("Отчёт.pdf" keeps ".pdf", "é." keeps none).
  const extension = dot >= 0 && /[a-z0-9]/.test(kept.slice(dot + 1)) ? kept.slice(dot) : "";
  return nameTag(lower) + extension;
}

/**
 * The stored name of a picked file whose plain stored name `storedName` is already held by
 * another file (another picked name, or a folder): the same stem, "-", the tag of the name
 * exactly as picked (case and all), then the same extension. "Report.pdf" beside a stored
 * "report.pdf" becomes "report-<tag>.pdf".
 */
export function taggedFileName(storedName: string, pickedName: string): string {
  return withTags(storedName, [pickedName]);
}

/** `storedName` with "-" and the tag of each of `texts` added before its extension. */
function withTags(storedName: string, texts: readonly string[]): string {
  const dot = storedName.lastIndexOf(".");
  const stem = dot < 0 ? storedName : storedName.slice(0, dot);
  const extension = dot < 0 ? "" : storedName.slice(dot);
  return `${stem}${texts.map((text) => `-${nameTag(text)}`).join("")}${extension}`;
}

/**
 * The stored name of a picked file whose plain and tagged stored names are both taken: the
 * tagged name (see `taggedFileName`) with "-" and the tag of the uploader's id added before
 * the extension, so that each uploader has a name of their own for each picked name.
 * "Report.pdf" becomes "report-<tag>-<uploader tag>.pdf".
 */
export function uploaderFileName(storedName: string, pickedName: string, uploaderId: string): string {
  return withTags(storedName, [pickedName, uploaderId]);
}

/**
 * A stable tag of a name: the 64-bit FNV-1a hash of its UTF-8 bytes in 16 hex digits. Stored
 * names are built from it, so it must never change.
 */
function nameTag(text: string): string {
  let hash = 0xcbf29ce484222325n;
  for (const byte of new TextEncoder().encode(text)) {
    hash = ((hash ^ BigInt(byte)) * 0x100000001b3n) & 0xffffffffffffffffn;
  }
  return hash.toString(16).padStart(16, "0");
}

/**
 * The names a file picked as `pickedName` by `uploaderId` may be stored under, in the order
 * they are taken: the plain stored name, that name tagged with the picked name, and that
 * one tagged with the uploader as well.
 */
export function storedNames(pickedName: string, uploaderId: string): string[] {
  const plain = normalizeFileName(pickedName);
  return [plain, taggedFileName(plain, pickedName), uploaderFileName(plain, pickedName, uploaderId)];
}
