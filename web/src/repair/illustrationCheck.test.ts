import { describe, expect, it } from 'vitest';
import { checkIllustration, ILLUSTRATION_MANIFEST, illustrationSlot, keepingPassedChecks, sha256Hex, type IllustrationCheck } from './illustrationCheck';
import { isPlainSvgText } from './illustrationRules.mjs';

const encoder = new TextEncoder();
const svg = (body: string) => encoder.encode(`<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 10 10">${body}</svg>`);
const GOOD_SVG = svg('<rect x="1" y="1" width="8" height="8" rx="1"/><path d="M2 5h6"/>');

async function entryFor(bytes: Uint8Array<ArrayBuffer>, over: Record<string, unknown> = {}) {
  return {
    component_id: 'battery',
    path: '/triage-illustrations/battery.svg',
    sha256: await sha256Hex(bytes),
    rights: 'VKR_ORIGINAL_ILLUSTRATION',
    illustration_only: true,
    exact_model: false,
    technical_mapping: false,
    ...over,
  };
}

// A fake asset server that records what the page asked for.
function server(manifest: unknown, files: Record<string, Uint8Array<ArrayBuffer>>) {
  const asked: string[] = [];
  const fetcher = (async (url: string) => {
    asked.push(url);
    if (url === ILLUSTRATION_MANIFEST) return { ok: true, json: async () => manifest };
    const bytes = files[url];
    if (!bytes) return { ok: false };
    return { ok: true, arrayBuffer: async () => bytes.slice().buffer };
  }) as unknown as typeof fetch;
  return { fetcher, asked };
}

describe('illustration check', () => {
  it('shows a shipped drawing whose manifest entry and digest agree', async () => {
    const bytes = GOOD_SVG;
    const { fetcher } = server({ schema_version: 1, assets: [await entryFor(bytes)] }, { '/triage-illustrations/battery.svg': bytes });
    const result = await checkIllustration('battery', fetcher);
    expect(result.status).toBe('VKR_ILLUSTRATION');
  });

  it.each([
    ['exact_model true', { exact_model: true }],
    ['technical_mapping true', { technical_mapping: true }],
    ['illustration_only missing', { illustration_only: undefined }],
    ['other rights', { rights: 'VKR_OWNER_PHOTO' }],
    ['an upper-case path', { path: '/triage-illustrations/Battery.svg' }],
    ['a digit in the path', { path: '/triage-illustrations/battery2.svg' }],
    ['a path outside the folder', { path: '/assets/battery.svg' }],
    ['an upper-case digest', { sha256: 'A'.repeat(64) }],
    ['a short digest', { sha256: 'a'.repeat(63) }],
  ])('blocks an entry with %s without fetching the drawing', async (_, over) => {
    const bytes = GOOD_SVG;
    const { fetcher, asked } = server({ schema_version: 1, assets: [await entryFor(bytes, over)] }, { '/triage-illustrations/battery.svg': bytes });
    expect(await checkIllustration('battery', fetcher)).toEqual({ status: 'BLOCKED' });
    expect(asked).toEqual([ILLUSTRATION_MANIFEST]);
  });

  it.each([
    ['schema 2', async (bytes: Uint8Array<ArrayBuffer>) => ({ schema_version: 2, assets: [await entryFor(bytes)] })],
    ['no entry for the component', async (bytes: Uint8Array<ArrayBuffer>) => ({ schema_version: 1, assets: [await entryFor(bytes, { component_id: 'camera_module' })] })],
    ['a manifest that is not an object', async () => 'nonsense'],
  ])('blocks with %s', async (_, manifest) => {
    const bytes = GOOD_SVG;
    const { fetcher } = server(await manifest(bytes), { '/triage-illustrations/battery.svg': bytes });
    expect(await checkIllustration('battery', fetcher)).toEqual({ status: 'BLOCKED' });
  });

  const padded = (size: number) => {
    const head = '<svg xmlns="http://www.w3.org/2000/svg">';
    return encoder.encode(head + ' '.repeat(size - head.length - 6) + '</svg>');
  };

  it.each([
    ['exactly 32,768 bytes', padded(32768), 'VKR_ILLUSTRATION'],
    ['32,769 bytes', padded(32769), 'BLOCKED'],
    ['an onload attribute', svg('<rect onload="alert(1)"/>'), 'BLOCKED'],
    ['an upper-case event attribute', svg('<rect ONCLICK = "x"/>'), 'BLOCKED'],
    ['an xlink href', svg('<use xlink:href="#a"/>'), 'BLOCKED'],
    ['an image src', svg('<image src ="x.png"/>'), 'BLOCKED'],
    ['a script', svg('<SCRIPT>1</SCRIPT>'), 'BLOCKED'],
    ['foreign content', svg('<foreignObject/>'), 'BLOCKED'],
    ['invalid UTF-8', new Uint8Array([...svg('<desc>'), 0xff, ...svg('</desc>')]), 'BLOCKED'],
    ['text before the drawing', encoder.encode('<?xml version="1.0"?><svg xmlns="x"/>'), 'BLOCKED'],
  ])('a drawing with %s is %s even when its digest matches', async (_, bytes, status) => {
    const { fetcher } = server({ schema_version: 1, assets: [await entryFor(bytes)] }, { '/triage-illustrations/battery.svg': bytes });
    expect((await checkIllustration('battery', fetcher)).status).toBe(status);
  });

  it('blocks a drawing whose digest differs from the manifest', async () => {
    const bytes = GOOD_SVG;
    const { fetcher } = server({ schema_version: 1, assets: [await entryFor(bytes, { sha256: 'b'.repeat(64) })] }, { '/triage-illustrations/battery.svg': bytes });
    expect(await checkIllustration('battery', fetcher)).toEqual({ status: 'BLOCKED' });
  });

  it('blocks when the drawing or the manifest cannot be fetched', async () => {
    const bytes = GOOD_SVG;
    expect(await checkIllustration('battery', server({ schema_version: 1, assets: [await entryFor(bytes)] }, {}).fetcher)).toEqual({ status: 'BLOCKED' });
    const offline = (async () => Promise.reject(new TypeError('offline'))) as unknown as typeof fetch;
    expect(await checkIllustration('battery', offline)).toEqual({ status: 'BLOCKED' });
  });

  it('lets every attribute that merely ends in "on" through', () => {
    expect(isPlainSvgText('<svg version="1.1" xmlns="x"><polygon points="0,0"/></svg>')).toBe(true);
  });
});

describe('one figure switching components', () => {
  it('never hands on the result of a check that a newer one overtook', async () => {
    const pending = new Map<string, (result: IllustrationCheck) => void>();
    const check = (componentId: string) => new Promise<IllustrationCheck>((resolve) => pending.set(componentId, resolve));
    const shown: string[] = [];
    const slot = illustrationSlot((componentId, result) => shown.push(`${componentId}:${result.status}`), check);
    slot.show('battery');
    slot.show('camera_module');
    pending.get('camera_module')!({ status: 'BLOCKED' });
    pending.get('battery')!({ status: 'VKR_ILLUSTRATION', bytes: GOOD_SVG });
    await new Promise((resolve) => setTimeout(resolve, 0));
    expect(shown).toEqual(['camera_module:BLOCKED']);
    slot.show('battery');
    slot.stop();
    pending.get('battery')!({ status: 'VKR_ILLUSTRATION', bytes: GOOD_SVG });
    await new Promise((resolve) => setTimeout(resolve, 0));
    expect(shown).toEqual(['camera_module:BLOCKED']);
  });
});

describe('the checks of one page', () => {
  it('keeps a drawing that passed and asks again after a blocked check', async () => {
    const { fetcher, asked } = server({ schema_version: 1, assets: [await entryFor(GOOD_SVG)] }, { '/triage-illustrations/battery.svg': GOOD_SVG });
    let reachable = false;
    const checks = keepingPassedChecks((componentId) => (reachable ? checkIllustration(componentId, fetcher) : Promise.resolve({ status: 'BLOCKED' })));
    expect(await checks.check('battery')).toEqual({ status: 'BLOCKED' });
    expect(checks.known('battery')).toBeNull();
    reachable = true;
    const passed = await checks.check('battery');
    expect(passed.status).toBe('VKR_ILLUSTRATION');
    expect(checks.known('battery')).toBe(passed);
    const fetches = asked.length;
    expect(await checks.check('battery')).toBe(passed);
    expect(asked.length).toBe(fetches);
  });
});
