// Delivers template messages (the one-time sign-in code) through the messages
// resource of the WhatsApp Business Cloud API, straight from the page.
//
// sendOtp -> sendTemplate -> postTemplateMessage. None of them throws: every
// failure of the request comes back as a value. The access token and the code
// are never written to the console.
import { messagingConfig, type MessagingConfig } from "../settings/pageSettings";

/** The template that carries the sign-in code. */
export const OTP_TEMPLATE = "crm_authentication";

export const TEMPLATE_LANGUAGE = "en_US";

/** One template parameter. */
export interface TextParameter {
  type: "text";
  text: string;
}

export interface BodyComponent {
  type: "body";
  parameters: TextParameter[];
}

export interface UrlButtonComponent {
  type: "button";
  sub_type: "url";
  index: 0;
  parameters: TextParameter[];
}

export interface TemplateObject {
  name: string;
  language: { code: string };
  components: [BodyComponent, UrlButtonComponent];
}

/** The request body; keys are declared (and so serialised) in the order the service documents. */
export interface TemplateMessage {
  messaging_product: "whatsapp";
  recipient_type: "individual";
  to: string;
  type: "template";
  category: "UTILITY";
  template: TemplateObject;
}

/** What the service answered. */
export interface MessagingResponse {
  status: number;
  /** Header names in lower case. */
  headers: Record<string, string>;
  /** Parsed JSON where the body is JSON, otherwise its text. */
  body: unknown;
}

/** The outcome of one request: the 2xx response, or a failure with the response when there was one. */
export type MessagingResult =
  | { ok: true; response: MessagingResponse }
  | { ok: false; error: string; response?: MessagingResponse };

export function textParameter(text: string): TextParameter {
  return { type: "text", text };
}

export function templateObject(
  name: string,
  bodyParameters: TextParameter[],
  buttonParameters: TextParameter[],
): TemplateObject {
  return {
    name,
    language: { code: TEMPLATE_LANGUAGE },
    components: [
      { type: "body", parameters: bodyParameters },
      { type: "button", sub_type: "url", index: 0, parameters: buttonParameters },
    ],
  };
}

export function templateMessage(to: string, template: TemplateObject): TemplateMessage {
  return {
    messaging_product: "whatsapp",
    recipient_type: "individual",
    to,
    type: "template",
    category: "UTILITY",
    template,
  };
}

/** The messages resource of the sender's phone number. */
export function messagesUrl(config: MessagingConfig): string {
  return `${config.apiBase}/${config.apiVersion}/${config.phoneNumberId}/messages`;
}

function parseBody(text: string): unknown {
  try {
    return JSON.parse(text) as unknown;
  } catch {
    return text;
  }
}

function describeFailure(error: unknown): string {
  if (error instanceof Error) {
    const cause = (error as { cause?: unknown }).cause;
    return cause instanceof Error ? `${error.message}: ${cause.message}` : error.message;
  }
  return String(error);
}

/** Sends one template message to `to` (exactly as given). Never throws. */
export async function postTemplateMessage(to: string, template: TemplateObject): Promise<MessagingResult> {
  let config: MessagingConfig;
  try {
    config = messagingConfig();
  } catch (error) {
    return { ok: false, error: describeFailure(error) };
  }
  let answer: Response;
  try {
    answer = await fetch(messagesUrl(config), {
      method: "POST",
      headers: {
        "Content-Type": "application/json",
        Authorization: `Bearer ${config.accessToken}`,
        Accept: "application/json, text/plain, */*",
      },
      body: JSON.stringify(templateMessage(to, template)),
      credentials: "omit",
      referrerPolicy: "no-referrer",
    });
  } catch (error) {
    return { ok: false, error: describeFailure(error) };
  }
  let text: string;
  try {
    text = await answer.text();
  } catch (error) {
    // The answer broke off while its body was read: treat it as no answer.
    return { ok: false, error: describeFailure(error) };
  }
  const headers: Record<string, string> = {};
  answer.headers.forEach((value, name) => {
    headers[name] = value;
  });
  const response: MessagingResponse = { status: answer.status, headers, body: parseBody(text) };
  if (answer.status >= 200 && answer.status <= 299) return { ok: true, response };
  return { ok: false, error: `the service answered with status ${answer.status}`, response };
}

/** Sends the template `name` with one body component and one URL button. Never throws. */
export function sendTemplate(
  to: string,
  name: string,
  bodyParameters: TextParameter[],
  buttonParameters: TextParameter[],
): Promise<MessagingResult> {
  return postTemplateMessage(to, templateObject(name, bodyParameters, buttonParameters));
}

/** `value` with every text occurrence of the given secrets masked. */
function masked(value: unknown, secrets: string[]): unknown {
  if (typeof value === "string") {
    return secrets.reduce((text, secret) => (secret === "" ? text : text.split(secret).join("***")), value);
  }
  if (Array.isArray(value)) return value.map((item) => masked(item, secrets));
  if (value !== null && typeof value === "object") {
    return Object.fromEntries(Object.entries(value).map(([key, item]) => [key, masked(item, secrets)]));
  }
  return value;
}

function accessToken(): string {
  try {
    return messagingConfig().accessToken;
  } catch {
    return "";
  }
}

/**
 * Sends the sign-in `code` to `to` and writes the outcome to the console.
 * Never throws; resolves to true when the service accepted the message.
 */
export async function sendOtp(to: string, code: string): Promise<boolean> {
  const result = await sendTemplate(to, OTP_TEMPLATE, [textParameter(code)], [textParameter(code)]);
  // The service's answer is not expected to quote the code or the token; mask them anyway.
  const secrets = [code, accessToken()];
  if (result.ok) {
    console.log({ sendOtp: masked({ status: result.response.status, body: result.response.body }, secrets) });
  } else {
    const line: Record<string, unknown> = { error: result.error };
    if (result.response) {
      line.status = result.response.status;
      line.body = result.response.body;
    }
    console.error({ sendOtp: masked(line, secrets) });
  }
  return result.ok;
}
