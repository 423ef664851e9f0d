import { describe, expect, it } from 'vitest';
import { translatorFor } from '../i18n/localization';
import { COMMUNITY_CATALOG, type CommunityMatch } from '../knowledge/community';
import { buildAppendRequest, buildFeedbackContext, candidateText, feedbackCandidates, LEGACY_PACK_VERSION, passesContextText } from './feedbackContext';
import { feedbackFormReducer, initialFeedbackForm } from './feedbackFormState';

const SESSION = '6f1c1a3e-3a4b-4c5d-8e9f-0a1b2c3d4e5f';
const match = (id: string, targets: string[], sha?: string) => ({ id, targets, ...(sha ? { source_sha256: sha } : {}) }) as unknown as CommunityMatch;

const report = {
  device_info: { model_identifier: 'iPhone13,2', conflicts: [] },
  watchdog: { missing_sensors: ['Prs0', 'mic1', 'XYZ9', 'TG0B'] },
  recognition: {
    pack_version: '0.4.2-reader',
    matches: [{ family: 'AOP', signature_id: 'SIG-AOP' }, { family: 'X', signature_id: 'SIG<bad>' }],
    smc_observation: {
      arrays: [
        { kind: 'S', label_status: 'EXACT_RANGE_SYNTAX', values: [{ element_index: 3, value: 255 }, { element_index: 4, value: null }, { element_index: 5, value: -1 }] },
        { kind: 'S', label_status: 'AMBIGUOUS_NO_CHARACTER_REPAIR', values: [{ element_index: 1, value: 1 }] },
        { kind: 'F', label_status: 'EXACT_RANGE_SYNTAX', values: [{ element_index: 1, value: 2 }] },
      ],
    },
  },
  smart_triage: { investigation_targets: [], component_candidates: [{ component_id: 'charging_port_flex' }, { id: 'C2', component_id: 'x' }] },
};

describe('feedback context', () => {
  it('builds every field within the journal limits', () => {
    expect(buildFeedbackContext(report, SESSION, [match('VKR-CASE-001', ['cụm cáp sạc'])])).toEqual({
      session_id: SESSION,
      model: 'iPhone13,2',
      family: 'AOP',
      rule_ids: ['SIG-AOP', 'VKR-CASE-001'],
      pack_version: 'unified-research-20261111.1',
      recognition_version: '0.4.2-reader',
      suggested_components: ['charging_port_flex', 'C2', 'VKR-CASE-001'],
      technical_tokens: ['Prs0', 'mic1', 'TG0B', 'SENSOR_INDEX_3:0xff'],
    });
  });

  it.each([
    ['a device conflict', { device_info: { model_identifier: 'iPhone13,2', conflicts: [{ field: 'ios_version' }] } }, { model: null }],
    ['a model outside the pattern', { device_info: { model_identifier: 'iPad13,2' } }, { model: null }],
    ['a family outside the text test', { recognition: { matches: [{ family: 'Ä<script>' }] } }, { family: 'UNKNOWN' }],
    ['the user-space watchdog', { watchdog: { dorer_family: 'USERSPACE_WATCHDOG' }, recognition: { matches: [{ family: 'AOP' }] } }, { family: 'USERSPACE_WATCHDOG' }],
    ['the OCR recognition first', { recognition: { pack_version: 'own' }, ocr_observation: { recognition: { pack_version: 'ocr' } } }, { recognition_version: 'ocr' }],
    ['a reply lacking every field', {}, { model: null, family: 'UNKNOWN', rule_ids: [], recognition_version: 'UNKNOWN', pack_version: LEGACY_PACK_VERSION, technical_tokens: [] }],
  ])('%s', (_, reply, expected) => {
    expect(buildFeedbackContext(reply, SESSION, [])).toMatchObject(expected);
  });

  it('keeps the first 30 rule ids, and offers candidates only of records within them that carry a digest', () => {
    const matches = Array.from({ length: 40 }, (_, i) => match(`VKR-CASE-${String(i).padStart(3, '0')}`, ['a', 'b'], 'ab'.repeat(32)));
    const context = buildFeedbackContext({}, SESSION, [match('NO-DIGEST', ['x']), ...matches]);
    expect(context.rule_ids).toHaveLength(30);
    const candidates = feedbackCandidates([match('NO-DIGEST', ['x']), ...matches], context);
    expect(candidates.map((c) => c.key).slice(0, 3)).toEqual(['VKR-CASE-000:0', 'VKR-CASE-000:1', 'VKR-CASE-001:0']);
    expect(candidates).toHaveLength(29 * 2);
    expect(candidates.some((c) => c.record_id === 'NO-DIGEST')).toBe(false);
  });

  // The catalog writes its targets in Vietnamese; the English page reads each in English.
  it.each([
    ['vi', 'VKR-R09-006 — Cáp cảm biến trước / proximity'],
    ['en', 'VKR-R09-006 — Front sensor flex / proximity'],
  ])('names a candidate on the %s page: %s', (lang, shown) => {
    expect(candidateText({ record_id: 'VKR-R09-006', target: 'Cáp cảm biến trước / proximity' }, translatorFor(lang))).toBe(shown);
  });

  it('names every candidate of the catalog in English on the English page', () => {
    const english = translatorFor('en');
    const vietnameseLeft = COMMUNITY_CATALOG.records
      .flatMap((record) => record.targets.map((target) => candidateText({ record_id: record.id, target }, english)))
      .filter((text) => /[ăâđêôơưạảấầẩẫậắằẳẵặẹẻẽếềểễệỉịọỏốồổỗộớờởỡợụủứừửữựỳỵỷỹ]/i.test(text));
    expect(vietnameseLeft).toEqual([]);
  });

  it.each([
    ['a', true],
    ['A-z 0.9,:+/_', true],
    ['x'.repeat(120), true],
    ['x'.repeat(121), false],
    ['', false],
    ['ạ', false],
    ['a\tb', false],
  ])('text test %j is %s', (text, passes) => {
    expect(passesContextText(text)).toBe(passes);
  });
});

describe('feedback form state', () => {
  const context = buildFeedbackContext(report, SESSION, []);
  const request = buildAppendRequest(context, initialFeedbackForm().choices, null, 'n', 'e1', new Date(Date.UTC(2026, 0, 1)));

  it('keeps a pending request until a choice, the note or the candidate changes', () => {
    const pending = feedbackFormReducer(initialFeedbackForm(), { type: 'pending', request });
    expect(feedbackFormReducer(pending, { type: 'started' }).pending).toBe(request);
    expect(feedbackFormReducer(pending, { type: 'finished', status: 'FEEDBACK_OUTCOME_CONFLICT' }).pending).toBe(request);
    for (const action of [
      { type: 'note', note: 'x' },
      { type: 'choose', field: 'outcome', value: 'RESOLVED' },
      { type: 'candidate', key: 'k' },
      { type: 'showReport' },
    ] as const) {
      expect(feedbackFormReducer(pending, action).pending).toBeNull();
    }
  });

  it('adding to a listed session shows its context with the defaults', () => {
    const other = { ...context, session_id: 'other' };
    const state = feedbackFormReducer({ ...initialFeedbackForm(), note: 'old', candidateKey: 'k' }, { type: 'appendTo', context: other, component: 'BATTERY' });
    expect(state).toMatchObject({ shownContext: other, note: '', candidateKey: '', choices: { component: 'BATTERY', operation: 'NOT_TESTED', outcome: 'NOT_TESTED' } });
  });

  it('builds the event with the time in milliseconds and a candidate only when one is chosen', () => {
    expect(request.event).toEqual({
      event_id: 'e1',
      context,
      component: 'UNKNOWN',
      operation: 'NOT_TESTED',
      outcome: 'NOT_TESTED',
      reported_at: '2026-01-01T00:00:00.000Z',
    });
    const chosen = buildAppendRequest(context, initialFeedbackForm().choices, { key: 'R:0', record_id: 'R', target_index: 0, target: 't', source_sha256: 'a'.repeat(64) }, '', 'e2', new Date(0));
    expect(chosen.event.selected_candidate).toEqual({ record_id: 'R', target_index: 0, target: 't', source_sha256: 'a'.repeat(64) });
  });
});
