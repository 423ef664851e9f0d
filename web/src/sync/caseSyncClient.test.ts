import { afterAll, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest';
import { reply } from '../knowledge/fixtures/replies';
import { matchDorerLocally } from '../knowledge/localMatching';
import { buildTechnicianPlan } from '../repair/technicianPlan';
import { sendWindowEvent } from '../windowEvents';

// The command bridge is scripted: nothing here reaches a network.
const bridge = vi.hoisted(() => ({ desktop: true, callCommand: vi.fn() }));
vi.mock('../bridge', () => ({
  isDesktopShell: () => bridge.desktop,
  callCommand: bridge.callCommand,
}));

// A window for the listeners, given before the module loads, as a page gives it.
const previousWindow = (globalThis as { window?: unknown }).window;
beforeAll(() => {
  (globalThis as { window?: unknown }).window = new EventTarget();
});
afterAll(() => {
  (globalThis as { window?: unknown }).window = previousWindow;
});

const client = await import('./caseSyncClient');
const {
  buildActionPayload,
  buildCasePayload,
  buildDorerTextPayload,
  buildSyncEvent,
  chooseTextPolicy,
  componentLabels,
  gzipBase64,
  hasSyncConsent,
  installSyncListeners,
  knowledgeVersion,
  refreshSyncStatus,
  safeToken,
  setCurrentSyncCase,
  sha256Hex,
  subscribeSyncStatus,
  syncAction,
  validateOutcome,
} = client;

const UUID = /^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$/;
const consent = (...scopes: string[]) => ({ enabled: true, configured: true, scopes });

async function gunzipBase64(b64: string): Promise<string> {
  const bytes = Uint8Array.from(atob(b64), (c) => c.charCodeAt(0));
  const stream = new Blob([bytes]).stream().pipeThrough(new DecompressionStream('gzip'));
  return new Response(stream).text();
}

beforeEach(() => {
  bridge.desktop = true;
  bridge.callCommand.mockReset();
});

describe('tokens, digests and compression', () => {
  it.each([
    ['iPhone14,5', 'iPhone14,5'],
    ['SMC (A) #1 / x:y+z-_.', 'SMC (A) #1 / x:y+z-_.'],
    ['', null],
    ['a'.repeat(121), null],
    ['tab\there', null],
    ['Lỗi', null],
    [42, null],
  ])('safeToken(%j)', (value, token) => {
    expect(safeToken(value)).toBe(token);
  });

  it('digests the UTF-8 bytes and compresses them to standard Base64', async () => {
    expect(await sha256Hex('abc')).toBe('ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad');
    expect(await sha256Hex('Lỗi 😀')).toBe('96581ff969265018926dcfd0ce10661424cac33941b7766007630e08b5d29bb9');
    const big = Array.from({ length: 300_000 }, (_, k) => String.fromCharCode(33 + ((k * 7919) % 90))).join('') + ' Lỗi 😀';
    const b64 = await gzipBase64(big);
    expect(b64).toMatch(/^[A-Za-z0-9+/]+=*$/);
    expect(await gunzipBase64(b64)).toBe(big);
  });

  it('reads its knowledge version from the catalog, which has none', () => {
    expect(knowledgeVersion).toBe('unknown');
  });
});

describe('buildCasePayload', () => {
  function caseOf(name: Parameters<typeof reply>[0], extra: Record<string, unknown> = {}) {
    const result = matchDorerLocally(reply(name));
    const plan = buildTechnicianPlan(result.effective, result.matches);
    return buildCasePayload({
      parsed: result.effective,
      d: { effective: result.effective, matches: result.matches, resolution: result.resolution },
      plan,
      timingMs: 1234.6,
      ocr: false,
      technicianModel: null,
      knowledgeVersion,
      ...extra,
    });
  }

  it('describes a captured SMC case with only safe tokens', () => {
    const built = caseOf('smc-d28');
    expect(built.payload).toMatchObject({
      model: 'iPhone14,8',
      model_source: 'PARSED',
      family: 'SMC',
      codes: [
        { hex: '0x0', dec: 0 },
        { hex: '0x400000', dec: 4194304 },
        { hex: '0x0', dec: 0 },
        { hex: '0x0', dec: 0 },
      ],
      match_ids: ['MCB-G14-0x400000:WIRELESS', 'VKR-CASE-025', 'VKR-CASE-042', 'VKR-CASE-069', 'VKR-CASE-098', 'VKR-R09-007', 'OWNER-5a50a39b14b9971f'],
      components: ['Cụm cuộn sạc không dây (kính lưng)', 'Cáp flash'],
      state: 'CARD',
      flags: { unknown_model: false, no_knowledge: false, no_guidance: false, ocr_used: false, parse_partial: false, parse_warnings: 0, ocr_conflict: false },
      timing_ms: 1235,
    });
    expect(built.textReasons).toEqual([]);
    expect(built.sigKey).toBe(`iPhone14,8|${built.payload.signatures[0] ?? 'SMC'}`);
    expect(built.dorerText).toMatch(/^panic\(cpu 2/);
  });

  it('gives the reasons a case text would be withheld', () => {
    const built = buildCasePayload({ parsed: { dorer_string: '  ', parse_warnings: ['w'], partial_input_observation: {} }, timingMs: 700_000, technicianModel: 'iPhone12,1' });
    expect(built.payload).toMatchObject({ model: null, model_source: 'TECHNICIAN', family: 'UNKNOWN', state: 'INVALID', timing_ms: 600000 });
    expect(built.textReasons).toEqual(['UNKNOWN_MODEL', 'OCR_PARSER_ERROR', 'NO_KNOWLEDGE', 'NO_GUIDANCE']);
    expect(built.dorerText).toBe(null);
    expect(built.sigKey).toBe('?|UNKNOWN');
    for (const timing of [-5, undefined, Number.NaN, '100']) expect(buildCasePayload({ timingMs: timing }).payload.timing_ms).toBe(0);
  });

  it('keeps only safe values and bounded lists from ill-typed input', () => {
    const matches = Array.from({ length: 40 }, (_, k) => (k % 2 ? { id: `M-${k}` } : { case_id: `C ${k}` }));
    const built = buildCasePayload({
      parsed: { dorer_string: 'x', watchdog: { warnings: ['a', 'b'] }, ocr_observation: { group: 'CONFLICT' } },
      d: {
        matches: [{ id: 'bad\nid' }, ...matches],
        resolution: { identifier: 'iPhone 15<script>', source: 'S'.repeat(50) },
        effective: {
          dorer_string: 'x',
          device_info: { model_identifier: 'iPhone15,2', ios_version: '17.0', ios_build: 'x'.repeat(200) },
          recognition: {
            primary_family: 'SMC',
            matches: [{ signature_id: 'SIG-1' }, { signature_id: 'SIG-1' }, { signature_id: 'bad sig!' }],
            smc_observation: { arrays: [{ values: [{ value: -5 }, { value: 1.5 }, { value: 2 ** 53 }, { value: 255 }] }, 'junk'] },
          },
        },
      },
      plan: { cards: [{ label: '' }, { label: 'L'.repeat(100) }, 5], groupGuidance: [{ targets: ['a', 'b'] }, { targets: [] }] },
      ocr: true,
    });
    expect(built.payload).toMatchObject({
      model: 'iPhone15,2',
      model_source: 'S'.repeat(40),
      ios: '17.0',
      ios_build: null,
      signatures: ['SIG-1'],
      codes: [{ hex: '0xff', dec: 255 }],
      components: ['L'.repeat(80)],
      groups: ['a / b'],
      state: 'CARD',
    });
    expect(built.payload.match_ids).toHaveLength(30);
    expect(built.payload.flags).toMatchObject({ ocr_used: true, parse_warnings: 0, ocr_conflict: true });
    expect(() => buildCasePayload(null)).not.toThrow();
  });
});

describe('payloads and events', () => {
  it('chooses no text, with the first reason', () => {
    expect(chooseTextPolicy(['UNKNOWN_MODEL'], false, 3)).toEqual({ policy: 'NONE', reason: 'UNKNOWN_MODEL' });
    expect(chooseTextPolicy([], false, 0)).toEqual({ policy: 'NONE', reason: 'NEW_SIGNATURE' });
    expect(chooseTextPolicy([], true, 0)).toEqual({ policy: 'NONE', reason: null });
    expect(chooseTextPolicy('junk', undefined, null)).toEqual({ policy: 'NONE', reason: null });
  });

  it('withholds a panic text with an identifier left in it or too large to send', async () => {
    // The e-mail row unblocks a number the IMEI row had passed over.
    expect(await buildDorerTextPayload('from x@y.com490154203237518')).toEqual({ withheld: 'IMEI' });
    // Random letters compress to about 6.5 bits each: 40,000 of them need some 43,000 Base64 characters.
    const noise = Array.from(crypto.getRandomValues(new Uint8Array(40_000)), (b) => String.fromCharCode(65 + (b % 26) + (b & 32))).join('');
    expect(await buildDorerTextPayload(noise)).toEqual({ withheld: 'TOO_LARGE' });
    const ok = await buildDorerTextPayload('panic IMEI 490154203237518');
    expect(ok).toMatchObject({ orig_len: 'panic IMEI [REDACTED:IMEI]'.length, redactions: { IMEI: 1 } });
    if ('gz_b64' in ok) {
      expect(await gunzipBase64(ok.gz_b64)).toBe('panic IMEI [REDACTED:IMEI]');
      expect(ok.dorer_sha256).toBe(await sha256Hex('panic IMEI [REDACTED:IMEI]'));
    }
  });

  it('builds an event with its members in order and a case id only when there is one', () => {
    const event = buildSyncEvent('ACTION', 'case-1', { a: 1 });
    expect(Object.keys(event)).toEqual(['event_id', 'case_id', 'type', 'at', 'app_version', 'knowledge_version', 'payload']);
    expect(event.event_id).toMatch(UUID);
    expect(event.at).toMatch(/^\d{4}-\d{2}-\d{2}T\d{2}:\d{2}:\d{2}\.\d{3}Z$/);
    expect(event).toMatchObject({ app_version: '1.0.2', knowledge_version: 'unknown' });
    expect(Object.keys(buildSyncEvent('ERROR', '', {}))).not.toContain('case_id');
  });

  it('redacts and cuts an action', () => {
    expect(buildActionPayload('', null, 'CHECKED_OK')).toEqual({ step: 'step', group: '', tool_result: 'CHECKED_OK', result: 'NORMAL' });
    const long = buildActionPayload(`Thay cáp của tech@shop.vn ${'x'.repeat(200)}`, 'g'.repeat(80), 'SOMETHING_MUCH_LONGER_THAN_TWENTY');
    expect(long.step.startsWith('Thay cáp của [REDACTED:EMAIL] ')).toBe(true);
    expect(long.step).toHaveLength(120);
    expect(long.group).toHaveLength(60);
    expect(long).toMatchObject({ tool_result: 'SOMETHING_MUCH_LONGE', result: 'NOT_CHECKED' });
    expect(buildActionPayload('a', 'b', 'ABNORMAL').result).toBe('ABNORMAL');
  });

  it.each([
    [{ status: '' , read_correct: 'bad' }, { ok: false, error: 'STATUS_REQUIRED' }],
    [{ status: 'FIXED', read_correct: 'MAYBE' }, { ok: false, error: 'BAD_READ_CORRECT' }],
    [{ status: 'FIXED', suggestion: 5 }, { ok: false, error: 'BAD_SUGGESTION' }],
    [{ status: 'FIXED', still_restart: 'SOMETIMES' }, { ok: false, error: 'BAD_STILL_RESTART' }],
    [{ status: 'FIXED', observed: 'LT1D ' }, { ok: false, error: 'BAD_OBSERVED' }],
    [{ status: 'FIXED', method: 'gọi 0912345678\u0000' }, { ok: true, payload: { revision: 3, status: 'FIXED', method: 'gọi [REDACTED:PHONE]\u0000', redactions: { PHONE: 1 } } }],
    [{ status: 'FIXED', component_other: 'x@y.com490154203237518' }, { ok: false, error: 'IDENTIFIER_IN_COMPONENT_OTHER' }],
    [{ status: 'FIXED', component: `${'p'.repeat(484)} 4901542032375180` }, { ok: false, error: 'IDENTIFIER_IN_COMPONENT' }],
    [
      { status: 'IN_PROGRESS', read_correct: null, suggestion: '', observed: 'GT3D', component: '  tech@shop.vn thay pin  ', method: '   ' },
      { ok: true, payload: { revision: 3, status: 'IN_PROGRESS', observed: 'GT3D', component: '[REDACTED:EMAIL] thay pin', redactions: { EMAIL: 1 } } },
    ],
  ])('validateOutcome(%j)', (form, result) => {
    expect(validateOutcome(form, 3)).toEqual(result);
  });

  it('validates an outcome form of any shape without throwing', () => {
    expect(validateOutcome(null, 1)).toEqual({ ok: false, error: 'STATUS_REQUIRED' });
    expect(validateOutcome({ status: 'FIXED' }, 'x')).toEqual({ ok: true, payload: { revision: 1, status: 'FIXED' } });
    const long = validateOutcome({ status: 'FIXED', component: 'p'.repeat(2 * 1024 * 1024) }, 2);
    expect(long.ok && long.payload.component).toHaveLength(500);
  });

  it('lists the labels of a plan once each, at most twelve', () => {
    const plan = { cards: [{ label: ' Pin ' }, { label: '' }], groupGuidance: [{ targets: ['Pin', 'Màn hình', ...Array.from({ length: 20 }, (_, k) => `T${k}`)] }] };
    expect(componentLabels(plan)).toEqual(['Pin', 'Màn hình', ...Array.from({ length: 10 }, (_, k) => `T${k}`)]);
    expect(componentLabels(undefined)).toEqual([]);
  });
});

describe('the command and the status', () => {
  it('sends nothing outside the desktop window', async () => {
    bridge.desktop = false;
    expect(await syncAction('status')).toBe(null);
    expect(await refreshSyncStatus()).toBe(null);
    expect(bridge.callCommand).not.toHaveBeenCalled();
  });

  it('sends sync_action with the action and its data, and rejects with the back end code', async () => {
    bridge.callCommand.mockResolvedValueOnce({ queued: 1 });
    expect(await syncAction('enqueue', { events: [] })).toEqual({ queued: 1 });
    expect(bridge.callCommand).toHaveBeenCalledWith('sync_action', { action: 'enqueue', data: { events: [] } });
    bridge.callCommand.mockRejectedValueOnce('QUEUE_FULL');
    await expect(syncAction('enqueue')).rejects.toBe('QUEUE_FULL');
  });

  it('keeps the last status, null after a failure, and tells every listener', async () => {
    const heard: unknown[] = [];
    const off = subscribeSyncStatus((status) => heard.push(status));
    subscribeSyncStatus(() => {
      throw new Error('view failed');
    });
    bridge.callCommand.mockResolvedValueOnce(consent('DIAG'));
    expect(await refreshSyncStatus()).toEqual(consent('DIAG'));
    bridge.callCommand.mockRejectedValueOnce('SYNC_STORAGE');
    expect(await refreshSyncStatus()).toBe(null);
    bridge.callCommand.mockResolvedValueOnce('not an object');
    expect(await refreshSyncStatus()).toBe(null);
    expect(heard).toEqual([consent('DIAG'), null, null]);
    off();
  });

  it.each([
    [consent('DIAG', 'PERF'), 'PERF', true],
    [consent('DIAG'), 'PERF', false],
    [{ ...consent('DIAG'), configured: false }, 'DIAG', false],
    [{ ...consent('DIAG'), enabled: 'true' }, 'DIAG', false],
    [null, 'DIAG', false],
  ])('hasSyncConsent(%j, %s)', (status, scope, allowed) => {
    expect(hasSyncConsent(status, scope)).toBe(allowed);
  });
});

describe('the window-event listeners', () => {
  async function withStatus(status: unknown): Promise<void> {
    bridge.callCommand.mockResolvedValueOnce(status);
    await refreshSyncStatus();
    bridge.callCommand.mockReset();
    bridge.callCommand.mockResolvedValue({});
  }
  const enqueued = () => bridge.callCommand.mock.calls.map(([, args]) => args.data.events[0]);

  it('are installed once per window', () => {
    installSyncListeners();
    installSyncListeners();
    sendWindowEvent('vkr-reader-stage-timing', { stage: 'x', duration_ms: 1, analysis_total_ms: 5, progressive: false });
    expect(client.lastAnalysisTotalMs).toBe(5);
  });

  it('keep the last positive analysis time', () => {
    sendWindowEvent('vkr-reader-stage-timing', { stage: 'x', duration_ms: 1, analysis_total_ms: 812.5, progressive: false });
    for (const detail of [{ analysis_total_ms: 0 }, {}, { analysis_total_ms: Number.NaN }, { analysis_total_ms: -3 }, null]) {
      sendWindowEvent('vkr-reader-stage-timing', detail as never);
    }
    window.dispatchEvent(new Event('vkr-reader-stage-timing'));
    expect(client.lastAnalysisTotalMs).toBe(812.5);
  });

  it('queue an action of the current case only with its consent and not before it', async () => {
    await withStatus(consent('DIAG'));
    setCurrentSyncCase(null, false);
    sendWindowEvent('vkr-repair-action', { label: 'Cáp sạc', group: 'g', result: 'NORMAL' });
    setCurrentSyncCase('case-1', true);
    sendWindowEvent('vkr-repair-action', { label: 'Cáp sạc', group: 'g', result: 'NORMAL' });
    expect(bridge.callCommand).not.toHaveBeenCalled();
    setCurrentSyncCase('case-1', false);
    sendWindowEvent('vkr-repair-action', { label: 'Cáp sạc', group: 'g', result: 'CHECKED_OK' });
    window.dispatchEvent(new Event('vkr-repair-action'));
    expect(enqueued()).toMatchObject([
      { case_id: 'case-1', type: 'ACTION', payload: { step: 'Cáp sạc', group: 'g', tool_result: 'CHECKED_OK', result: 'NORMAL' } },
      { case_id: 'case-1', type: 'ACTION', payload: { step: 'step', group: '', tool_result: '', result: 'NOT_CHECKED' } },
    ]);
    await withStatus(consent('PERF'));
    sendWindowEvent('vkr-repair-action', { label: 'x', group: 'g', result: 'NORMAL' });
    expect(bridge.callCommand).not.toHaveBeenCalled();
  });

  it('queue an error with its kind and redacted code, with no case before any was shown', async () => {
    await withStatus(consent('PERF'));
    setCurrentSyncCase(null, true);
    sendWindowEvent('vkr-sync-error', { kind: 'NETWORK', code: 'FAILED for tech@shop.vn' });
    setCurrentSyncCase('case-2', true);
    sendWindowEvent('vkr-sync-error', { kind: 'OCR', code: '' });
    const events = enqueued();
    expect(events[0]).toMatchObject({ type: 'ERROR', payload: { kind: 'APP', code: 'FAILED for [REDACTED:EMAIL]' } });
    expect(Object.keys(events[0])).not.toContain('case_id');
    expect(events[1]).toMatchObject({ case_id: 'case-2', payload: { kind: 'OCR', code: 'UNKNOWN' } });
    await withStatus(consent('DIAG'));
    client.reportSyncError('APP', 'X');
    expect(bridge.callCommand).not.toHaveBeenCalled();
  });

  it('swallow a failed enqueue', async () => {
    await withStatus(consent('PERF', 'DIAG'));
    bridge.callCommand.mockRejectedValue('QUEUE_FULL');
    setCurrentSyncCase('case-3', false);
    expect(() => sendWindowEvent('vkr-sync-error', { kind: 'APP', code: 'E' })).not.toThrow();
    expect(() => sendWindowEvent('vkr-repair-action', { label: 'l', group: 'g', result: 'NORMAL' })).not.toThrow();
    await new Promise((resolve) => setTimeout(resolve, 0));
    expect(bridge.callCommand).toHaveBeenCalledTimes(2);
  });
});
