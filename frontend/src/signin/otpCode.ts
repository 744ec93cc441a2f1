// The one-time sign-in code.

/** A random number uniform in [0, 1): a random 32-bit value from the system's cryptographic source over 2^32. */
export function randomUnit(): number {
  const [value] = crypto.getRandomValues(new Uint32Array(1));
  return (value ?? 0) / 2 ** 32;
}

/**
 * The code for the random number `r` in [0, 1): ceil(r * 10000 + 11111) as decimal
 * text, five digits from "11111" (r = 0 only) to "21111".
 */
export function codeFromUnit(r: number): string {
  return String(Math.ceil(r * 10000 + 11111));
}

/** A new one-time code. Never written to the console. */
export function makeCode(): string {
  return codeFromUnit(randomUnit());
}
