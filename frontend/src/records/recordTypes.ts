// Records of the document store. Timestamps are milliseconds since 1970-01-01 UTC;
// yes/no flags are the texts "Y" and "N".

export type YesNo = "Y" | "N";

/** Names of the three collections below the root document; each value equals its key. */
export const CollectionNames = Object.freeze({
  APP_USERS: "APP_USERS",
  OV_FILE_LIST: "OV_FILE_LIST",
  OV_MY_CONTACTS: "OV_MY_CONTACTS",
} as const);

export type CollectionName = (typeof CollectionNames)[keyof typeof CollectionNames];

/** A registered user (collection APP_USERS). Sign-up stores all 24 fields in this order. */
export interface UserRecord {
  iid: string;
  contactId: string;
  contSlNo: number;
  contactName: string;
  phoneNo: string;
  email: string;
  password: string;
  access: string;
  companyId: string;
  compSlNo: number;
  companyName: string;
  companyAddr: string;
  companyCity: string;
  companyPhone: string;
  companyEmail: string;
  validTill: number;
  appName: string;
  soldBy: string;
  consultant: string;
  apiKey: string;
  deviceId: string;
  createOn: number;
  updateOn: number;
  lastActive: number;
}

/** Defaults of a new user; sign-up copies it and sets phoneNo, createOn and lastActive. */
export const defaultUser: Readonly<UserRecord> = Object.freeze({
  iid: "",
  contactId: "",
  contSlNo: 0,
  contactName: "",
  phoneNo: "",
  email: "",
  password: "",
  access: "ADMIN",
  companyId: "",
  compSlNo: 0,
  companyName: "",
  companyAddr: "",
  companyCity: "",
  companyPhone: "",
  companyEmail: "",
  validTill: 0,
  appName: "",
  soldBy: "",
  consultant: "",
  apiKey: "",
  deviceId: "",
  createOn: 0,
  updateOn: 0,
  lastActive: 0,
});

/** One entry of a file's accessNames: who may see the file, as they were when access was granted. */
export interface AccessName {
  id: string;
  uname: string;
  phone: string;
}

/** A file or folder (collection OV_FILE_LIST). */
export interface FileRecord {
  pid: string;
  fileName: string;
  displayName?: string;
  location: string;
  fileLink: string;
  isFile: YesNo;
  access: string[];
  accessNames: AccessName[];
  fileSize: number;
  createBy?: string;
  createOn?: number;
  updateOn: number;
  expireOn?: number;
  isActive: YesNo;
}

/** The empty file record that stands in a page's state until a record is loaded; never stored. */
export const defaultFile: Readonly<FileRecord> = Object.freeze({
  pid: "1",
  fileName: "",
  location: "",
  fileLink: "",
  isFile: "N",
  // Frozen too, so that a page copying the default cannot change it for everyone.
  access: Object.freeze([]) as unknown as string[],
  accessNames: Object.freeze([]) as unknown as AccessName[],
  fileSize: 0,
  createBy: "",
  createOn: 0,
  updateOn: 0,
  expireOn: 0,
  isActive: "Y",
});

/**
 * The sharing owner's copy of a contact (collection OV_MY_CONTACTS, document id = the
 * contact's user id): the contact's user fields, with `iid` = contact id + owner id
 * and `pid` = owner id.
 */
export interface ContactRecord extends UserRecord {
  pid: string;
}

/** A record as read from the store: its stored fields plus its document id. */
export type WithId<T> = T & { id: string };
