// What makes a line drawing fit to show: one rule for the build, which refuses to ship a
// drawing that breaks it, and for the page, which checks every drawing again before it
// shows it. Plain JavaScript so that the build script can load it as it is.

export const ILLUSTRATION_BYTE_LIMIT = 32768;
export const ILLUSTRATION_RIGHTS = 'VKR_ORIGINAL_ILLUSTRATION';

const ILLUSTRATION_PATH = /^\/triage-illustrations\/[a-z-]+\.svg$/;
const SHA256_HEX = /^[0-9a-f]{64}$/;

// A drawing is shown from memory as an image, yet it must still be plain line art: no
// script, no foreign content, no event attribute and no reference to anything outside it.
const UNSAFE_SVG = [/<script/i, /foreignObject/i, /(?:^|[\s"'/])on[a-z]+\s*=/i, /(?:href|src)\s*=/i];

export function isPlainSvgText(text) {
  return text.startsWith('<svg ') && !UNSAFE_SVG.some((pattern) => pattern.test(text));
}

// The manifest's promise about an entry: our own drawing, a drawing only, of no exact
// model, mapping nothing, at a path of our folder and with a well-formed digest.
export function isEligibleIllustrationEntry(entry) {
  return (
    typeof entry === 'object' &&
    entry !== null &&
    entry.rights === ILLUSTRATION_RIGHTS &&
    entry.illustration_only === true &&
    entry.exact_model === false &&
    entry.technical_mapping === false &&
    typeof entry.path === 'string' &&
    ILLUSTRATION_PATH.test(entry.path) &&
    typeof entry.sha256 === 'string' &&
    SHA256_HEX.test(entry.sha256)
  );
}
