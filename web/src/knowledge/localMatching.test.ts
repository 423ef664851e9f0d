import { afterEach, describe, expect, it } from 'vitest';
import { COMMUNITY_CATALOG, type CommunityMatch } from './community';
import { asOcrReply, reply, textReply } from './fixtures/replies';
import { communityCodebookConfidence, matchDorerLocally, multiSensorGuidance, rankCommunityMatches } from './localMatching';

const ids = (list: { id: string }[]) => list.map((m) => m.id);

describe('local matching pipeline', () => {
  it('heads the matches with the codebook and retires what it explains for group directions', () => {
    const result = matchDorerLocally(reply('smc-d28'));
    expect(ids(result.codebook)).toEqual(['MCB-G14-0x400000:WIRELESS']);
    expect(ids(result.matches)).toEqual([
      'MCB-G14-0x400000:WIRELESS',
      'VKR-CASE-025',
      'VKR-CASE-042',
      'VKR-CASE-069',
      'VKR-CASE-098',
      'VKR-R09-007',
      'OWNER-5a50a39b14b9971f',
    ]);
    expect(result.retired).toEqual(['PR-8629123EFFAE']);
    expect(result.researchAudit).toEqual([
      { id: 'PR-8629123EFFAE', applies: true, scope: 'MODEL_IN_RESEARCH_SCOPE' },
      { id: 'PR-7BE7BD524518', applies: false, scope: 'MODEL_OUT_OF_SCOPE' },
    ]);
    expect(result.resolution).toMatchObject({ identifier: 'iPhone14,8', source: 'PARSED' });
    expect(result.context).toEqual({ aop: null, i2c: null, watchdog: null });
  });

  it('demotes an owner outcome that a documented code contradicts', () => {
    const owner = matchDorerLocally(reply('smc-d28')).matches.find((m) => m.id === 'OWNER-5a50a39b14b9971f');
    expect(owner).toMatchObject({ evidence_rank: 3, evidence_class: 'UNVERIFIED_HYPOTHESIS', dri_resolved: false, owner_conflicts_documentation: 'VKR-R09-007', targets: ['Cáp flash'] });
    const legacy = matchDorerLocally(reply('smc-d28')).matches.find((m) => m.id === 'VKR-R09-007');
    expect(legacy).toMatchObject({ evidence_class: 'TECHNICAL_DOCUMENTATION', evidence_rank: 2, canonical_id: 'VKR-R09-007', scope_rank: 0 });
  });

  it('retires every match bearing a value whose readings conflict, group-level or not', () => {
    const result = matchDorerLocally(reply('smc-d73'));
    expect(ids(result.matches)).toEqual(['MCB-G14P-0x140000', 'VKR-CASE-075']);
    expect(result.retired).toEqual(['OWNER-165d02e84716e80e', 'B2-SMC-14P-0x140000']);
  });

  it('keeps an individual-target match bearing a value the codebook only explains', () => {
    const report = textReply('SMC PANIC - ASSERT', {
      device_info: { model_identifier: 'iPhone14,5', conflicts: [] },
      recognition: {
        primary_family: 'SMC',
        matches: [{ family: 'SMC' }],
        smc_observation: { arrays: [{ kind: 'S', label_status: 'EXACT_RANGE_SYNTAX', range_start_literal: '0', values: [{ element_index: 0, value: 0 }, { element_index: 1, value: 0x800 }, { element_index: 1, value: 0x4000 }] }] },
      },
    });
    const result = matchDorerLocally(report);
    expect(ids(result.matches)).toEqual([
      'MCB-G13-0x800:CHARGE_LIGHTNING',
      'MCB-G13-0x4000:BATTERY',
      'VKR-R09-002',
      'PR-5788FB53C5C5',
    ]);
    expect(result.retired).toEqual(['PR-F15F7E49B816']);
  });

  it('runs every general source without a model, and every source once one is chosen', () => {
    const report = reply('thermal-12-5');
    report.device_info.model_identifier = null;
    const alone = matchDorerLocally(report);
    expect(alone.rejections).toEqual([expect.objectContaining({ scope: 'GLOBAL_GATE', reason: 'MODEL_MISSING' })]);
    expect(alone.researchAudit.map((a) => a.scope)).toContain('MODEL_SPECIFIC_RULE_MODEL_UNKNOWN');
    expect(ids(alone.matches)).toEqual(['TECH-H002-B-L161', 'TECH-H002-B-L162', 'TECH-H002-B-L165', 'VKR-MULTI-SENSOR']);
    const chosen = matchDorerLocally(report, 'iPhone12,5');
    expect(chosen.resolution).toMatchObject({ identifier: 'iPhone12,5', source: 'TECHNICIAN_SUPPLIED' });
    expect(ids(chosen.matches)).toEqual(expect.arrayContaining(['VKR-CASE-008', 'KC-THERM-Prs0#Prs0']));
    expect(chosen.technicianAudit.length).toBe(3);
  });

  it('answers a repeated call from its cache and never throws on missing input', () => {
    const report = reply('aop-12-3');
    expect(matchDorerLocally(report)).toBe(matchDorerLocally(report));
    expect(matchDorerLocally(report, 'iPhone12,3')).not.toBe(matchDorerLocally(report));
    for (const odd of [null, undefined, {}, { recognition: 'x', device_info: 7, watchdog: [] }]) {
      expect(matchDorerLocally(odd as never).matches).toEqual([]);
    }
  });

  it('reads the contexts of the effective report', () => {
    expect(matchDorerLocally(reply('i2c-11-2')).context.i2c).toMatchObject({ bus: 3, device: 'display-pmu' });
    expect(matchDorerLocally(reply('aop-12-3')).context.aop?.pulse.map((p) => p.task)).toEqual(['pearl']);
  });
});

describe('multi-sensor guidance', () => {
  const watchdog = (missing: string[], service = 'thermalmonitord') => ({ watchdog: { watchdog_service: service, missing_sensors: missing } });
  it.each([
    [['mic1', 'mic1'], null],
    [['mic1', 'Prs0', 'mic1'], 'mic1, Prs0'],
  ])('%j', (missing, list) => {
    const found = multiSensorGuidance(textReply('x', watchdog(missing)));
    if (list === null) expect(found).toEqual([]);
    else {
      expect(found).toEqual([
        expect.objectContaining({
          id: 'VKR-MULTI-SENSOR',
          source_kind: 'VKR_BENCH_GUIDANCE',
          group_level: true,
          scope_rank: 2,
          evidence_rank: 2,
          group_targets: [`Nhiều sensor cùng thiếu (${list}): kiểm tra từng nhóm linh kiện tương ứng, connector chung, dấu vào nước và bus/nguồn dùng chung; không gom tất cả vào một linh kiện, không khẳng định tất cả đều hỏng`],
          evidence: [{ raw: `Missing sensors ${list}`, source: 'WATCHDOG_FIELDS' }],
        }),
      ]);
    }
  });

  it('reads the OCR observation watchdog and only for thermalmonitord', () => {
    expect(multiSensorGuidance(asOcrReply(textReply('x'), watchdog(['a', 'b'])))).toHaveLength(1);
    expect(multiSensorGuidance(textReply('x', watchdog(['a', 'b'], 'logd')))).toEqual([]);
  });
});

describe('community ranking', () => {
  const catalogRow = (id: string) => structuredClone(COMMUNITY_CATALOG.records.find((r) => r.id === id)) as unknown as CommunityMatch;
  const asMatch = (id: string, changes: Record<string, unknown> = {}) =>
    ({ ...catalogRow(id), evidence: [], status: 'COMMUNITY_CANDIDATE', match_basis: 'X', log_index: 0, ...changes }) as CommunityMatch;

  it('offers every compiled-in summary case as group directions with a warning', () => {
    const [ranked] = rankCommunityMatches([asMatch('VKR-CASE-011')]);
    expect(ranked).toMatchObject({
      group_level: true,
      targets: [],
      group_targets: ['Cụm cáp sạc'],
      evidence_class: 'UNVERIFIED_HYPOTHESIS',
      evidence_rank: 3,
      dri_resolved: false,
      bench: { warning: 'Từ ca tương tự do thợ báo cáo, chưa xác minh — chỉ dùng làm hướng kiểm tra, chưa thay linh kiện.' },
    });
  });

  it.each([
    ['OWNER-e90ac46b8d7f6421', 'OWNER_REPORTED_REPAIR', 0, true],
    ['VKR-R09-028', 'OWNER_REPORTED_REPAIR', 1, false],
    ['VKR-R09-002', 'TECHNICAL_DOCUMENTATION', 2, false],
  ])('ranks the evidence of %s', (id, klass, rank, resolved) => {
    expect(rankCommunityMatches([asMatch(id)])[0]).toMatchObject({ evidence_class: klass, evidence_rank: rank, dri_resolved: resolved });
  });

  it('splits a reported fix from the targets still open', () => {
    const ranked = rankCommunityMatches([asMatch('VKR-CASE-011', { partner_group_reference: undefined, targets: ['Cụm cáp sạc', 'Pin'] })]);
    expect(ranked.map((m) => [m.id, m.targets, m.evidence_class, m.evidence_rank, m.dri_resolved])).toEqual([
      ['VKR-CASE-011#reported-fix', ['Cụm cáp sạc'], 'EXTERNAL_REPORTED_REPAIR', 2, true],
      ['VKR-CASE-011', ['Pin'], 'UNVERIFIED_HYPOTHESIS', 3, false],
    ]);
    expect(ranked[0].reported_fix_note).toMatch(/charging flex assembly was replaced; not verified/);
    expect(ranked[0].canonical_id).toBe('VKR-CASE-011');
  });

  it('turns targets tried without success into group directions', () => {
    const ranked = rankCommunityMatches([asMatch('VKR-CASE-020', { partner_group_reference: undefined, targets: ['Cáp sạc', 'Cáp cảm biến'] })]);
    expect(ranked).toEqual([
      expect.objectContaining({
        id: 'VKR-CASE-020',
        group_level: true,
        targets: [],
        group_targets: ['Cáp sạc (đã thử không hết — báo cáo cộng đồng)', 'Cáp cảm biến (đã thử không hết — báo cáo cộng đồng)'],
        tried_failed: ['Cáp sạc', 'Cáp cảm biến'],
      }),
    ]);
    const withCpu = rankCommunityMatches([asMatch('VKR-CASE-020', { partner_group_reference: undefined })]);
    expect(withCpu.map((m) => [m.targets, m.tried_failed])).toEqual([[['CPU'], ['Cáp sạc', 'Cáp cảm biến']]]);
  });

  it('marks a failed attempt as reference only', () => {
    const failed = asMatch('VKR-CASE-020', { partner_group_reference: undefined, original_record: { repair: { outcome_claim: 'FAILED_ATTEMPT' } } });
    expect(rankCommunityMatches([failed])[0]).toMatchObject({
      group_targets: ['Cáp sạc (ca thất bại — tham khảo)', 'Cáp cảm biến (ca thất bại — tham khảo)', 'CPU (ca thất bại — tham khảo)'],
      failed_attempt: ['Cáp sạc', 'cáp cảm biến'],
    });
  });

  describe('with a conflicting codebook interpretation', () => {
    const table = communityCodebookConfidence() as Record<string, string>;
    afterEach(() => {
      table['VKR-R09-002'] = 'COMMUNITY_REFERENCE';
    });
    it('holds the record as conflicting directions', () => {
      table['VKR-R09-002'] = 'CONFLICTING_INTERPRETATION';
      expect(rankCommunityMatches([asMatch('VKR-R09-002')])[0]).toMatchObject({
        group_level: true,
        conflict: true,
        canonical_hold: 'CODEBOOK_CONFLICTING_INTERPRETATION',
        group_targets: ['Cụm cáp chân sạc'],
      });
    });
  });
});
