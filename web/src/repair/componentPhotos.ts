// Which picture stands beside a part named by a Vietnamese card label: the owner's photo of
// that part in the exact model when one ships, else a neutral drawing of the part kind.
// Pure choices over the label and the manifests; the views fetch and show.

export type OwnerPhotoSlug =
  | 'wireless_charging_flex'
  | 'front_sensor_flex'
  | 'power_button_flex'
  | 'volume_flex'
  | 'charging_port_flex'
  | 'battery'
  | 'mic_flash_flex'
  | 'earpiece'
  | 'loudspeaker'
  | 'taptic_engine'
  | 'front_camera'
  | 'rear_camera'
  | 'display'
  | 'wifi_antenna';

export type IllustrationComponent =
  | 'wireless_charging_flex'
  | 'front_sensor_flex'
  | 'power_volume_flex'
  | 'charging_port_flex'
  | 'battery'
  | 'rear_mic_flex'
  | 'loudspeaker'
  | 'taptic_engine'
  | 'camera_module';

// "pin" (battery) counts only as the label's first word; "mic" only at the end of a word.
const STARTS_WITH_PIN = /^pin(?![\p{L}\p{N}_])/u;
const MIC_AT_WORD_END = /mic(?![\p{L}\p{N}_])/u;

type LabelTest = (label: string) => boolean;

const anyOf =
  (...parts: string[]): LabelTest =>
  (label) =>
    parts.some((part) => label.includes(part));

const CHARGING_PORT = anyOf('chân sạc', 'cáp sạc', 'cổng sạc', 'cụm sạc', 'dock', 'áp suất', 'barometer');
const BATTERY: LabelTest = (label) => STARTS_WITH_PIN.test(label) || label.includes('dữ liệu pin');

// First row that holds wins. A socket names a board connector, never a part we photograph,
// so it stops the search before the battery row can claim "socket pin".
const OWNER_PHOTO_RULES: ReadonlyArray<readonly [LabelTest, OwnerPhotoSlug | null]> = [
  [anyOf('sạc không dây', 'kính lưng', 'cuộn sạc'), 'wireless_charging_flex'],
  [anyOf('tiệm cận', 'cảm biến trước', 'cảm biến trên', 'face id', 'true tone'), 'front_sensor_flex'],
  [anyOf('nút nguồn'), 'power_button_flex'],
  [anyOf('âm lượng'), 'volume_flex'],
  [CHARGING_PORT, 'charging_port_flex'],
  [anyOf('socket'), null],
  [BATTERY, 'battery'],
  [(label) => label.includes('micro') || MIC_AT_WORD_END.test(label) || label.includes('mic2') || label.includes('flash'), 'mic_flash_flex'],
  [anyOf('loa trong', 'loa thoại', 'earpiece'), 'earpiece'],
  [anyOf('loa'), 'loudspeaker'],
  [anyOf('rung', 'taptic'), 'taptic_engine'],
  [anyOf('camera trước'), 'front_camera'],
  [anyOf('camera'), 'rear_camera'],
  [anyOf('màn hình', 'màn thay'), 'display'],
  [anyOf('wifi', 'anten'), 'wifi_antenna'],
];

const ILLUSTRATION_RULES: ReadonlyArray<readonly [LabelTest, IllustrationComponent]> = [
  [anyOf('sạc không dây', 'kính lưng', 'wireless'), 'wireless_charging_flex'],
  [anyOf('tiệm cận', 'cảm biến trước', 'cảm biến trên', 'face id', 'proximity'), 'front_sensor_flex'],
  [anyOf('nút nguồn', 'âm lượng', 'power'), 'power_volume_flex'],
  [CHARGING_PORT, 'charging_port_flex'],
  [(label) => BATTERY(label) || label.includes('battery'), 'battery'],
  [(label) => label.includes('micro') || MIC_AT_WORD_END.test(label) || label.includes('mic2'), 'rear_mic_flex'],
  [anyOf('loa', 'speaker'), 'loudspeaker'],
  [anyOf('rung', 'taptic'), 'taptic_engine'],
  [anyOf('camera'), 'camera_module'],
];

// Labels arrive from data files and views alike; one normal form makes "ạ" typed two ways
// the same letter.
function normalisedLabel(label: string): string {
  return label.normalize('NFC').toLowerCase();
}

export function ownerPhotoSlug(label: string): OwnerPhotoSlug | null {
  const lower = normalisedLabel(label);
  for (const [test, slug] of OWNER_PHOTO_RULES) if (test(lower)) return slug;
  return null;
}

export function illustrationComponentOf(label: string): IllustrationComponent | null {
  const lower = normalisedLabel(label);
  for (const [test, component] of ILLUSTRATION_RULES) if (test(lower)) return component;
  return null;
}

export interface OwnerPhotoEntry {
  model_identifier: string;
  model_name?: string;
  component_slug: string;
  label_vi?: string;
  path: string;
  width?: number;
  height?: number;
  rights: string;
  exact_model: boolean;
  // A drawing shipped under the photo's name until the photo exists.
  stand_in?: boolean;
}

// What the caption of a chosen entry says: only a real photo of the exact model is called
// one; a drawn stand-in is an illustration whatever model it is filed under.
export function ownerPhotoCaption(entry: Pick<OwnerPhotoEntry, 'exact_model' | 'stand_in'>): string {
  if (entry.stand_in === true) return 'Hình minh họa · không phải ảnh chụp linh kiện thật';
  return entry.exact_model ? 'Ảnh VKR · đúng model' : 'Ảnh tham khảo · chưa xác minh đúng model';
}

export const OWNER_PHOTO_RIGHTS = 'VKR_OWNER_PHOTO';
const OWNER_PHOTO_PATH = /^\/triage-images\/[A-Za-z0-9_.-]+\.(?:jpg|jpeg|png|webp)$/;

// The entry list of a fetched manifest; anything but schema 1 with a list counts as empty.
export function ownerPhotoEntries(manifest: unknown): OwnerPhotoEntry[] {
  if (typeof manifest !== 'object' || manifest === null) return [];
  const { schema_version, assets } = manifest as { schema_version?: unknown; assets?: unknown };
  return schema_version === 1 && Array.isArray(assets) ? (assets as OwnerPhotoEntry[]) : [];
}

function isCandidate(entry: unknown, model: string, slug: string): entry is OwnerPhotoEntry {
  if (typeof entry !== 'object' || entry === null) return false;
  const e = entry as Partial<OwnerPhotoEntry>;
  return (
    e.rights === OWNER_PHOTO_RIGHTS &&
    e.model_identifier === model &&
    e.component_slug === slug &&
    typeof e.path === 'string' &&
    OWNER_PHOTO_PATH.test(e.path)
  );
}

// The photo of this part in this model. With exact-only off, a photo of the part in another
// model would come next; the page always asks for exact photos only.
export function chooseOwnerPhoto(
  entries: readonly unknown[],
  model: string | null | undefined,
  slug: string | null | undefined,
  exactOnly = true,
): OwnerPhotoEntry | null {
  if (!model || !slug) return null;
  const candidates = entries.filter((entry): entry is OwnerPhotoEntry => isCandidate(entry, model, slug));
  const exact = candidates.find((entry) => entry.exact_model === true);
  if (exact) return exact;
  if (exactOnly) return null;
  return candidates.find((entry) => entry.exact_model === false) ?? null;
}

export const OWNER_PHOTO_MANIFEST = '/triage-images/index.json';

let ownerPhotoManifest: Promise<OwnerPhotoEntry[]> | null = null;

// Fetched at most once for the life of the page; every failure is an empty list.
export function loadOwnerPhotoEntries(fetcher: typeof fetch = fetch): Promise<OwnerPhotoEntry[]> {
  ownerPhotoManifest ??= (async () => {
    try {
      const response = await fetcher(OWNER_PHOTO_MANIFEST);
      if (!response.ok) return [];
      return ownerPhotoEntries(await response.json());
    } catch {
      return [];
    }
  })();
  return ownerPhotoManifest;
}

// Tests start each case from a page that has fetched nothing.
export function forgetOwnerPhotoManifest(): void {
  ownerPhotoManifest = null;
}
