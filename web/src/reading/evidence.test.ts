import { describe, expect, it } from 'vitest';
import {
  copiedSummary,
  evidenceSpans,
  highlightedRuns,
  isLocatable,
  observedMetadata,
  replyView,
  technicalTokenGroups,
  utf8Bytes,
  viewReply,
  type EvidenceSpan,
} from './evidence';
import { reply as fixture } from '../knowledge/fixtures/replies';

const PANIC = 'panic(cpu 0): AOP PANIC – pulse d73V sensor Prs0 ⚠ end';
const at = (needle: string, from = 0) => {
  const bytes = utf8Bytes(PANIC.slice(0, PANIC.indexOf(needle, from)));
  return { start_byte: bytes.length, end_byte: bytes.length + utf8Bytes(needle).length };
};
const span = (text: string, from = 0) => ({ ...at(text, from), relative_to: 'PARSED_DORER_STRING' });

describe('span check', () => {
  const bytes = utf8Bytes(PANIC);
  it.each([
    ['a span on the text', at('Prs0').start_byte, at('Prs0').end_byte, 'Prs0', true],
    ['a span after multi-byte characters, in bytes', at('⚠').start_byte, at('⚠').end_byte, '⚠', true],
    ['the same span counted in characters', PANIC.indexOf('⚠'), PANIC.indexOf('⚠') + 1, '⚠', false],
    ['a span past the text', bytes.length - 2, bytes.length + 1, 'nd', false],
    ['an empty span', 3, 3, '', false],
    ['reversed offsets', 5, 2, 'x', false],
    ['a negative start', -1, 2, 'p', false],
    ['fractional offsets', 0.5, 2, 'p', false],
    ['offsets as text', '0', '5', 'panic', false],
    ['bytes that decode to other text', 0, 5, 'PANIC', false],
    ['a cut inside a character', at('⚠').start_byte + 1, at('⚠').end_byte, '⚠', false],
    ['a raw value that is not text', 0, 5, 5, false],
  ])('%s', (_, start, end, raw, expected) => {
    expect(isLocatable(bytes, start, end, raw)).toBe(expected);
  });

  it('judges each span alone, whatever the span before it left undecoded', () => {
    const warning = at('⚠');
    const checks = [
      isLocatable(bytes, warning.start_byte, warning.end_byte - 1, '⚠'),
      isLocatable(bytes, at('sensor').start_byte, at('sensor').end_byte, 'sensor'),
      isLocatable(bytes, warning.start_byte + 1, warning.end_byte, '⚠'),
      isLocatable(bytes, warning.start_byte, warning.end_byte, '⚠'),
    ];
    expect(checks).toEqual([false, true, false, true]);
  });
});

const reply = {
  dorer_string: PANIC,
  parse_warnings: [],
  format: 'IpsTwoObject',
  device_info: { model_identifier: 'iPhone13,2', ios_version: '16.6', ios_build: '20G75', commercial_model_name: 'iPhone 12' },
  watchdog: {
    missing_sensors: ['Prs0'],
    fields: {
      missing_sensors: { evidence: [{ raw_value: 'Prs0', source: 'RAW_IPS', ...span('Prs0') }] },
      watchdog_service: { evidence: [{ raw_value: 'nope', source: 'RAW_IPS', ...span('Prs0') }] },
    },
  },
  recognition: {
    matches: [{ family: 'AOP', signature_id: 'SIG-AOP', evidence: { text: 'AOP PANIC', ...span('AOP PANIC') } }],
    literal_family_observations: [{ family: 'SMC', evidence: { text: 'pulse', ...span('pulse') } }],
    literal_details: {
      observations: [
        { kind: 'SMC_TARGET', raw: 'd73V', status: 'LITERAL_UNVERIFIED', ...span('d73V') },
        { kind: 'SMC_TARGET', raw: 'd73', status: 'LITERAL_UNVERIFIED', ...span('d73V') },
        { kind: 'PULSE', raw: 'pulse', status: 'LITERAL_VERIFIED', ...span('pulse') },
      ],
    },
    smc_observation: { arrays: [{ values: [{ raw: 'd73V', value: null, ...span('d73V') }, { raw: 'end', value: 1, ...span('end') }] }] },
  },
};

describe('evidence spans', () => {
  const spans = evidenceSpans(viewReply(reply, [], false));

  it('keeps every span whose bytes read as its raw text, with its source and tone', () => {
    expect(spans.map((s) => [s.id, s.field, s.raw, s.source, s.tone])).toEqual([
      ['missing_sensors-0', 'missing_sensors', 'Prs0', 'RAW_IPS', 'critical'],
      ['signature-0', 'signature', 'AOP PANIC', 'RAW_TEXT', 'family'],
      ['literal-0', 'SMC_TARGET', 'd73V', 'RAW_TEXT', 'technical'],
      ['literal-2', 'PULSE', 'pulse', 'RAW_TEXT', 'technical'],
      ['smc-0-0', 'SMC_ARRAY_VALUE', 'd73V', 'EXTRACTED_TEXT', 'critical'],
      ['smc-0-1', 'SMC_ARRAY_VALUE', 'end', 'EXTRACTED_TEXT', 'technical'],
    ]);
  });

  it('uses the literal family observations only when nothing matched', () => {
    const unmatched = { ...reply, recognition: { ...reply.recognition, matches: [] } };
    const ids = evidenceSpans(viewReply(unmatched, [], false)).filter((s) => s.id.startsWith('signature'));
    expect(ids).toMatchObject([{ id: 'signature-0', raw: 'pulse', source: 'LITERAL_FAMILY_ONLY_DEVICE_UNRESOLVED' }]);
  });

  it('names the OCR sources for a photo reply', () => {
    const ocr = { ...reply, recognition: undefined, watchdog: undefined, ocr_observation: { recognition: reply.recognition } };
    const sources = evidenceSpans(viewReply(ocr, [], true)).map((s) => `${s.id}:${s.source}`);
    expect(sources).toEqual(['signature-0:OCR', 'literal-0:OCR_OBSERVATION', 'literal-2:OCR_OBSERVATION', 'smc-0-0:OCR_OBSERVATION', 'smc-0-1:OCR_OBSERVATION']);
  });

  it('survives a reply that lacks every optional field', () => {
    const view = viewReply({}, [], false);
    expect(evidenceSpans(view)).toEqual([]);
    expect(highlightedRuns(view.panicText, [], null)).toEqual([]);
    expect(view).toMatchObject({ family: 'UNKNOWN', identified: false, readability: 'PARTIAL' });
    expect(copiedSummary(view, false, 'c')).toMatchObject({ model: null, missing_sensors: [], sub_signatures: [], warnings: [] });
  });

  it('groups unverified literal tokens by field, text and source, at most eight groups', () => {
    const many: EvidenceSpan[] = Array.from({ length: 10 }, (_, i) => ({
      id: `literal-${i}`,
      field: 'K',
      raw: i < 2 ? 'same' : `t${i}`,
      start: i,
      end: i + 1,
      source: 'RAW_TEXT',
      tone: 'technical',
      status: 'LITERAL_UNVERIFIED',
    }));
    const groups = technicalTokenGroups(many);
    expect(groups).toHaveLength(8);
    expect(groups[0].spans.map((s) => s.id)).toEqual(['literal-0', 'literal-1']);
    expect(technicalTokenGroups(spans).map((g) => g.raw)).toEqual(['d73V']);
  });
});

describe('highlighted runs', () => {
  const text = 'aé bc';
  const mk = (id: string, start: number, end: number, tone: EvidenceSpan['tone']): EvidenceSpan => ({ id, field: 'f', raw: '', start, end, source: 's', tone });

  it('cuts at every boundary and gives an overlap the tone of the higher priority', () => {
    const runs = highlightedRuns(text, [mk('a', 0, 3, 'family'), mk('b', 1, 5, 'critical')], 'b');
    expect(runs.map((r) => [r.text, r.tone, r.spanIds, r.selected, r.selectedStart])).toEqual([
      ['a', 'family', ['a'], false, false],
      ['é', 'critical', ['a', 'b'], true, true],
      [' b', 'critical', ['b'], true, false],
      ['c', null, [], false, false],
    ]);
    expect(runs.map((r) => r.text).join('')).toBe(text);
  });

  it('with no span the whole text is one plain run', () => {
    expect(highlightedRuns(text, [], null)).toMatchObject([{ start: 0, end: 6, text, tone: null }]);
  });
});

describe('reply view', () => {
  it('reads a watchdog family before the matches, and the conflict family from the literal observations', () => {
    expect(viewReply({ ...reply, watchdog: { dorer_family: 'USERSPACE_WATCHDOG' } }, [], false).family).toBe('USERSPACE_WATCHDOG');
    const conflict = { ...reply, watchdog: undefined, ocr_observation: { group: 'CONFLICT', recognition: reply.recognition } };
    const view = viewReply(conflict, [], true);
    expect(view).toMatchObject({ family: 'SMC', conflict: true, identified: false });
    expect(copiedSummary(view, true, 'conflict!')).toMatchObject({ evidence_status: 'OCR_UNREVIEWED', warnings: ['conflict!'] });
  });

  it('is identified and readable for a whole report, partial for a fragment or a photo', () => {
    expect(viewReply(reply, [], false)).toMatchObject({ identified: true, readability: 'READABLE' });
    expect(viewReply(reply, [], true)).toMatchObject({ identified: true, readability: 'PARTIAL' });
    expect(viewReply({ ...reply, partial_input_observation: {} }, [], false).identified).toBe(false);
  });

  it('of two whole reports of two phones, has no panic text to locate evidence in and is not identified', () => {
    const view = viewReply(fixture('several-phones'), [], false);
    expect(view).toMatchObject({ panicText: '', identified: false });
    expect(evidenceSpans(view)).toEqual([]);
  });

  it('is kept with the reply for the same OCR items and method, and worked out anew otherwise', () => {
    const items = [{ raw_text: 'a' }];
    const view = replyView(reply, items, true);
    expect(replyView(reply, items, true)).toBe(view);
    expect(replyView(reply, [...items], true)).not.toBe(view);
    expect(replyView(reply, items, false).readability).toBe('READABLE');
  });

  it('adds only the OCR items chosen for analysis to the working record', () => {
    const items = [{ raw_text: 'a' }, { raw_text: 'b', analysis_selected: false }];
    expect(viewReply(reply, items, true).working.repair_ocr_images).toEqual([items[0]]);
  });

  it('reads metadata from the first place that has it', () => {
    const view = viewReply(
      {
        bug_type: '210',
        incident_id: 'REPLY',
        metadata_observations: { fields: { incident_id: 'FIELDS', kernel_version: 'Darwin' } },
        ocr_observation: { metadata: { incident_id: 'OCR' } },
      },
      [],
      true,
    );
    expect(observedMetadata(view)).toEqual([
      ['bug_type', '210'],
      ['timestamp', ''],
      ['kernel_version', 'Darwin'],
      ['incident_id', 'OCR'],
    ]);
  });
});
