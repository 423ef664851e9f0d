// The development photo intake: four reference photos of parts, loaded only when the page
// is served from the development address. The desktop program serves the page from its
// own assets on another port, so there the intake and its photos never appear.

export const QA_PHOTOS = [
  { model: 'iPhone15,2', component: 'front_sensor_flex', file: 'iphone15_2__front_sensor_flex__01.webp' },
  { model: 'iPhone14,3', component: 'front_sensor_flex', file: 'iphone14_3__front_sensor_flex__01.jpg' },
  { model: 'iPhone15,2', component: 'charging_port_flex', file: 'iphone15_2__charging_port_flex__01.webp' },
  { model: 'iPhone14,3', component: 'charging_port_flex', file: 'iphone14_3__charging_port_flex__01.webp' },
] as const;

export const QA_CATALOG = 'component-image-intake.json';
export const QA_PHOTO_LIMIT = 10 * 1024 * 1024;

export function isDevelopmentAddress(where: { hostname: string; port: string; protocol: string }): boolean {
  return where.hostname === '127.0.0.1' && where.port === '14371' && (where.protocol === 'http:' || where.protocol === 'https:');
}

const startsWith = (bytes: Uint8Array, at: number, expected: readonly number[]) => expected.every((b, i) => bytes[at + i] === b);
const ascii = (text: string) => Array.from(text, (c) => c.charCodeAt(0));

export function isValidPhotoFormat(name: string, bytes: Uint8Array): boolean {
  if (bytes.length < 24 || bytes.length > QA_PHOTO_LIMIT) return false;
  const lower = name.toLowerCase();
  if (lower.endsWith('.jpg') || lower.endsWith('.jpeg')) return startsWith(bytes, 0, [0xff, 0xd8, 0xff]);
  if (lower.endsWith('.png')) return startsWith(bytes, 0, [0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]);
  if (lower.endsWith('.webp')) return startsWith(bytes, 0, ascii('RIFF')) && startsWith(bytes, 8, ascii('WEBP'));
  return false;
}

export interface IntakeFile {
  name: string;
  bytes: Uint8Array;
}

export type IntakeCheck = { ok: true; photos: Array<{ key: string; file: IntakeFile }> } | { ok: false; reason: string };

function objectOf(value: unknown): Record<string, unknown> | null {
  return typeof value === 'object' && value !== null && !Array.isArray(value) ? (value as Record<string, unknown>) : null;
}

// The catalog and the four photos, checked against each other; the first failure names
// what is wrong. `digest` is the SHA-256 of a file in lower-case hexadecimal.
export async function checkIntake(files: readonly IntakeFile[], digest: (bytes: Uint8Array) => Promise<string>): Promise<IntakeCheck> {
  const catalogFile = files.find((file) => file.name === QA_CATALOG);
  if (!catalogFile) return { ok: false, reason: 'CATALOG_MISSING' };
  let catalog: Record<string, unknown> | null;
  try {
    catalog = objectOf(JSON.parse(new TextDecoder().decode(catalogFile.bytes)));
  } catch {
    catalog = null;
  }
  if (!catalog || catalog.schema_version !== 1 || catalog.purpose !== 'QA_IMAGE_INTAKE_ONLY' || !Array.isArray(catalog.images)) {
    return { ok: false, reason: 'CATALOG_INVALID' };
  }
  if (files.length !== 5 || new Set(files.map((file) => file.name)).size !== 5) return { ok: false, reason: 'SELECT_CATALOG_AND_FOUR_IMAGES' };
  const images = catalog.images.map(objectOf);
  const photos: Array<{ key: string; file: IntakeFile }> = [];
  for (const expected of QA_PHOTOS) {
    const entries = images.filter((image) => image?.model_claimed === expected.model && image?.component_id === expected.component);
    if (entries.length !== 1) return { ok: false, reason: 'MAPPING_NOT_UNIQUE' };
    const entry = entries[0]!;
    if (
      entry.filename !== expected.file ||
      entry.model_verified !== false ||
      entry.rights_status !== 'PENDING_REVIEW' ||
      entry.technical_mapping !== 'PENDING_REVIEW' ||
      entry.release_approved !== false
    ) {
      return { ok: false, reason: 'QA_STATUS_OR_NAME_MISMATCH' };
    }
    const file = files.find((f) => f.name === expected.file);
    if (!file) return { ok: false, reason: `PHOTO_MISSING: ${expected.file}` };
    if (file.bytes.length !== entry.bytes) return { ok: false, reason: 'PHOTO_SIZE_MISMATCH' };
    if (!isValidPhotoFormat(file.name, file.bytes)) return { ok: false, reason: 'PHOTO_FORMAT_INVALID' };
    if ((await digest(file.bytes)) !== entry.sha256) return { ok: false, reason: 'PHOTO_SHA256_MISMATCH' };
    photos.push({ key: `${expected.model}|${expected.component}`, file });
  }
  return { ok: true, photos };
}
