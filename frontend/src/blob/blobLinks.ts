// The addresses of blobs: the address a request goes to, the link a record keeps (the address
// without a query) and the address the page opens for a kept link. The container token goes
// only with addresses under the configured container; it is never part of a kept link.
import { blobConfig, type BlobConfig } from "../settings/pageSettings";

function endpointOf(config: BlobConfig): string {
  return config.endpoint ? config.endpoint : `https://${config.accountName}.blob.core.windows.net`;
}

const unchanged = (segment: string) => segment;

/**
 * The address of blob `blobName` without a query: endpoint, container and the name's
 * segments joined by "/", each of container and segments passed through `segment`.
 * Requests percent-encode them (encodeURIComponent), so that any name reaches the service
 * as that very name. Stored links join them unchanged, as the links kept in existing
 * records were built: the same name must keep giving the same link, and a folder record
 * written by another client may name a folder with characters that encoding would change.
 * For the names this page stores (ASCII letters, digits, "." and "-", below a user's id)
 * both forms are the same.
 */
export function blobAddress(
  config: BlobConfig,
  blobName: string,
  segment: (text: string) => string = unchanged,
): string {
  return [endpointOf(config), segment(config.containerName), ...blobName.split("/").map(segment)].join("/");
}

/** The stored link of a blob: its address without a query. */
export function blobLink(blobName: string): string {
  return blobAddress(blobConfig(), blobName);
}

/**
 * Whether `link` (without its query) names a blob of the configured container: after parsing,
 * the same scheme, host and port as the endpoint, no user-info, and a path below the
 * endpoint's path and the container's segment. The endpoint may carry the account as its
 * first path segment (a path-style local service) or in its host name (the cloud service).
 */
function inContainer(link: string, config: BlobConfig): boolean {
  let url: URL;
  let container: URL;
  try {
    url = new URL(link);
    // The container's own address, ending in "/": every blob link lies below it.
    container = new URL(blobAddress(config, ""));
  } catch {
    return false;
  }
  return (
    url.protocol === container.protocol &&
    url.hostname === container.hostname &&
    url.port === container.port &&
    url.username === "" &&
    url.password === "" &&
    url.pathname.length > container.pathname.length &&
    url.pathname.startsWith(container.pathname)
  );
}

/**
 * The address the page opens for a stored link: the link before its first "?", then "?" and
 * the current container token. The token goes only with links that name a blob of the
 * configured container; any other link (another host or container, a relative or unparsable
 * one, another scheme) gets the empty address, as an empty link does.
 */
export function downloadLink(fileLink: string): string {
  if (typeof fileLink !== "string" || fileLink === "") return "";
  const cut = fileLink.indexOf("?");
  const link = cut < 0 ? fileLink : fileLink.slice(0, cut);
  const config = blobConfig();
  return inContainer(link, config) ? `${link}?${config.sasToken}` : "";
}
