// Names read from a report are repaired only inside a closed list, and only when exactly
// one listed name is close enough; the reading keeps the raw text beside it.

export const WATCHDOG_SERVICE_LIST = [
  'SpringBoard',
  'backboardd',
  'wifid',
  'logd',
  'thermalmonitord',
  'audiomxd',
  'mediaserverd',
  'locationd',
  'bluetoothd',
  'CommCenter',
  'configd',
  'powerd',
  'runningboardd',
] as const;

export const I2C_DEVICE_LIST = [
  'ad5860',
  'roswell',
  'display-eeprom',
  'audio-actuator',
  'audio-speaker-top',
  'audio-speaker-bottom',
] as const;

export interface ClosedListReading {
  value: string;
  raw: string;
  repaired: boolean;
}

export function editDistance(a: string, b: string): number {
  if (a === b) return 0;
  let previous = Array.from({ length: b.length + 1 }, (_, j) => j);
  for (let i = 1; i <= a.length; i += 1) {
    const current = [i];
    for (let j = 1; j <= b.length; j += 1) {
      const substitute = previous[j - 1] + (a[i - 1] === b[j - 1] ? 0 : 1);
      current.push(Math.min(previous[j] + 1, current[j - 1] + 1, substitute));
    }
    previous = current;
  }
  return previous[b.length];
}

export function closedListRepair(name: string, list: readonly string[]): ClosedListReading | null {
  const raw = name.trim();
  if (raw.length < 4) return null;
  const lower = raw.toLowerCase();
  const exact = list.find((entry) => entry.toLowerCase() === lower);
  if (exact !== undefined) return { value: exact, raw, repaired: false };
  // "rn" is the commonest misreading of "m".
  const merged = lower.replaceAll('rn', 'm');
  const variants = [merged, merged.slice(0, -1), merged.slice(0, -2)].filter((v) => v.length >= 4);
  const allowance = Math.min(2, Math.max(1, Math.floor(raw.length / 6)));
  let best = Infinity;
  let bestEntries: string[] = [];
  for (const entry of list) {
    const target = entry.toLowerCase();
    let distance = Infinity;
    for (const variant of variants) {
      // The distance is at least the difference in length; a long read name is never near.
      if (Math.abs(variant.length - target.length) > allowance) continue;
      distance = Math.min(distance, editDistance(variant, target));
    }
    if (distance < best) {
      best = distance;
      bestEntries = [entry];
    } else if (distance === best && distance !== Infinity) {
      bestEntries.push(entry);
    }
  }
  if (best <= allowance && bestEntries.length === 1) return { value: bestEntries[0], raw, repaired: true };
  return null;
}
