// The quick fix in the page's language: every text it can show, for a card of every part
// the datasets name and for panics without a card, in every shipped language. The planner
// is walked through every answer a technician can give; each text it shows (steps,
// buttons, questions, card tags, history lines) and the model line read in one language:
// the words of a sentence and the part it names come from the same table, and no
// Vietnamese reaches another language's page.
import { describe, expect, it } from 'vitest';
import { dataText, dataTextIn } from '../i18n/localization';
import { dataTextMap, SHIPPED_LANGUAGES } from '../i18n/languages';
import { knowledgeData } from '../knowledge/knowledgeData';
import { modelStatusText } from './inspectionReading';
import { contextKeyLabel, contextValueLabel, tryHistoryLine } from './quickFixFeedback';
import { RepairPlanBuilder, type RepairPlan } from './quickFixPlanner';
import { shortLabel, type PlannerCard, type RepairPlanInput } from './quickFixCatalogue';
import type { SessionTry } from './repairSession';
import { cleanSourceText } from './technicianPlan';

// Letters that only Vietnamese writes among the page's languages.
const VIETNAMESE_ONLY = /[ăâđêôơưĂÂĐÊÔƠƯàèìòùÀÈÌÒÙãĩõũÃĨÕŨýÝ\u1EA0-\u1EF9]/u;
const OTHER_LANGUAGES = SHIPPED_LANGUAGES.filter((id) => id !== 'vi');

const texts = (value: unknown): string[] => (Array.isArray(value) ? value.filter((v): v is string => typeof v === 'string') : []);

// Every part label a card can carry: the targets and components of every dataset, the
// codebook's parts and the parts a reported repair names, as the technician plan cleans them.
function partLabels(): string[] {
  const data = knowledgeData() as unknown as Record<string, Record<string, unknown>>;
  // The names the inspection card gives a part whose card gathers several labels.
  const labels = new Set<string>(['Cụm cáp chân sạc', 'Cáp nút nguồn', 'Cụm cảm biến trước', 'Cụm sạc không dây']);
  const records = (value: unknown) => (Array.isArray(value) ? value : []) as Record<string, unknown>[];
  for (const record of records(data.community_catalog.records)) texts(record.targets).forEach((t) => labels.add(t));
  for (const rule of records(data.partner_rules)) texts(rule.components).forEach((t) => labels.add(t));
  for (const hint of records(data.technician_hints)) [...texts(hint.components), ...texts(hint.conflict_directions)].forEach((t) => labels.add(t));
  for (const part of Object.values(data.codebook.components as Record<string, { label: string }>)) labels.add(part.label);
  for (const note of Object.values(data.community_notes.reported_case_notes as Record<string, { reported_fix?: unknown }>)) {
    if (typeof note.reported_fix === 'string') labels.add(note.reported_fix);
  }
  return [...new Set([...labels].map(cleanSourceText))].filter((label) => label !== '').sort();
}

interface WalkState {
  tries: SessionTry[];
  context: Record<string, string>;
  hazard: boolean;
}

// Every text the quick fix shows while the technician answers each step and question in
// every way, up to eight answers deep.
function quickFixTexts(base: Partial<RepairPlanInput>): Set<string> {
  const shown = new Set<string>();
  const add = (text: string | null | undefined) => {
    if (text) shown.add(text);
  };
  const seen = new Set<string>();
  const queue: WalkState[] = [
    { tries: [], context: {}, hazard: false },
    { tries: [], context: {}, hazard: true },
  ];
  while (queue.length > 0) {
    const state = queue.shift() as WalkState;
    const plan: RepairPlan = RepairPlanBuilder({ ...base, ...state, hasSession: true });
    add(plan.dataWarning);
    plan.referrals.forEach(add);
    Object.values(plan.groups).forEach((group) => add(group.tag));
    state.tries.forEach((entry) => {
      add(tryHistoryLine(entry));
      add(`${tryHistoryLine(entry)} (đã hủy)`);
    });
    Object.entries(state.context).forEach(([key, value]) => [contextKeyLabel(key), contextValueLabel(value)].forEach(add));
    const key = JSON.stringify([plan.status, plan.action?.id, plan.question?.title, state]);
    if (seen.has(key) || state.tries.length >= 8) continue;
    seen.add(key);
    if (plan.question) {
      const { title, text, outcomes, skip } = plan.question;
      [title, text].forEach(add);
      for (const answer of skip ? [...outcomes, skip] : outcomes) {
        add(answer.label);
        const tries = [...state.tries];
        if (answer.quality !== undefined && tries.length > 0) tries[tries.length - 1] = { ...tries[tries.length - 1], quality: answer.quality };
        const context = answer.context ? { ...state.context, [answer.context.key]: answer.context.value } : state.context;
        queue.push({ ...state, tries, context });
      }
    } else if (plan.action) {
      const action = plan.action;
      [action.kicker, action.title, action.text, ...action.detail].forEach(add);
      for (const outcome of action.outcomes) {
        add(outcome.label);
        if (outcome.nav === 'CLEAR_HAZARD') queue.push({ ...state, hazard: false });
        if (typeof outcome.result !== 'string') continue;
        const entry: SessionTry = {
          group: action.group ?? 'general',
          label: action.label ?? action.title,
          result: outcome.result,
          dorerKey: 'k',
          at: 0,
          actionId: action.id,
          kind: action.kind,
          ...(outcome.quality !== undefined ? { quality: outcome.quality } : {}),
        };
        queue.push({ ...state, tries: [...state.tries, entry] });
      }
    }
  }
  return shown;
}

const ENGLISH = dataTextMap('en') ?? {};
// The data's names that hold no letter only Vietnamese writes ("Anten WiFi", "IC audio"), yet
// are Vietnamese: the English table says them otherwise. No other language shows them as
// they are.
const UNMARKED_NAMES = Object.entries(ENGLISH)
  .filter(([name, english]) => !/\{\d\}/.test(name) && !VIETNAMESE_ONLY.test(name) && english !== name)
  .map(([name]) => new RegExp(`(?<![\\p{L}\\p{N}])${name.replace(/[.*+?^${}()|[\]\\]/g, '\\$&')}(?![\\p{L}\\p{N}])`, 'u'));
const holdsVietnamese = (shown: string): boolean => VIETNAMESE_ONLY.test(shown) || UNMARKED_NAMES.some((name) => name.test(shown));

// A text as one table alone says it, or undefined when that table cannot say all of it.
function saidBy(table: string, vietnamese: string): string | undefined {
  const shown = dataTextIn((id) => (id === table ? dataTextMap(id) : undefined), table, vietnamese);
  const unsaid = shown === vietnamese && VIETNAMESE_ONLY.test(vietnamese);
  return unsaid || UNMARKED_NAMES.some((name) => name.test(shown)) ? undefined : shown;
}

// What is wrong with a text on the page of one language: empty when it shows in one
// language, its own where its table says the whole of it, else English.
function faultsOf(lang: string, vietnamese: string): string[] {
  const shown = dataText(lang, vietnamese);
  if (lang === 'vi') return shown === vietnamese ? [] : [`vi: ${vietnamese} → ${shown}`];
  const faults: string[] = [];
  if (holdsVietnamese(shown)) faults.push(`${lang}: ${vietnamese} → ${shown}`);
  const own = saidBy(lang, vietnamese);
  const expected = own !== undefined && own !== vietnamese ? own : saidBy('en', vietnamese);
  if (expected !== undefined && shown !== expected) faults.push(`${lang}: ${vietnamese} → ${shown}, not as one table says it: ${expected}`);
  return faults;
}

const LABELS = partLabels();

describe('the quick fix of a card, for every part label and every language', () => {
  it('knows many part labels', () => {
    expect(LABELS.length).toBeGreaterThan(90);
    expect(LABELS).toContain('Cụm cảm biến tiệm cận / cáp cảm biến trước');
  });

  it.each(LABELS)('%s', (label) => {
    const faults: string[] = [];
    // A standard card, a reference card (look, never swap) and a specialist's card.
    for (const extra of [{}, { scopeRank: 2 }, { inspectionOnly: true }]) {
      const card: PlannerCard = { group: 'g', label, part: null, ...extra };
      const shown = quickFixTexts({ model: null, dorerText: 'panic', cards: [card] });
      for (const lang of SHIPPED_LANGUAGES) {
        for (const text of shown) faults.push(...faultsOf(lang, text));
        // The sentences made around the part (no table holds them whole) name it as the
        // table that says the sentence names it, by its short name or in full.
        const part = shortLabel(label);
        for (const text of [...shown].filter((t) => t.includes(part) && t !== part && t !== label && !Object.hasOwn(ENGLISH, t))) {
          const sentence = dataText(lang, text);
          const table = lang === 'vi' || saidBy(lang, text) === sentence ? lang : 'en';
          const names = (table === 'vi' ? [part, label] : [saidBy(table, part), saidBy(table, label)]).filter((name) => name !== undefined);
          if (!names.some((name) => sentence.includes(name))) faults.push(`${lang}: "${sentence}" does not name the part as ${names.join(' or ')}`);
        }
      }
    }
    expect([...new Set(faults)]).toEqual([]);
  });
});

describe('the quick fix without a card, in every language', () => {
  const FAMILIES = ['SMC PANIC - ASSERT', 'AOP PANIC crash', 'DCP PANIC', 'i2c0 timeout', 'userspace watchdog timeout', 'kernel data abort', 'UBSAN in AOP'];
  const GROUP_TARGETS = [
    ...LABELS,
    `${LABELS[0]} (ca thất bại — tham khảo)`,
    `${LABELS[1]} (đã thử không hết — báo cáo cộng đồng)`,
    'Nhiều sensor cùng thiếu (mic1, Prs0): kiểm tra từng nhóm linh kiện tương ứng, connector chung, dấu vào nước và bus/nguồn dùng chung; không gom tất cả vào một linh kiện, không khẳng định tất cả đều hỏng',
  ];

  it.each(FAMILIES)('a panic of "%s", with and without group directions, a model to confirm or a storage panic', (family) => {
    const shown = new Set<string>();
    const walk = (base: Partial<RepairPlanInput>) => quickFixTexts(base).forEach((text) => shown.add(text));
    // "!pulse pearl" on an iPhone15,3 adds the liquid note.
    const text = `${family} !pulse pearl`;
    walk({ model: 'iPhone15,3', dorerText: text, watchdog: { dorer_family: 'USERSPACE_WATCHDOG', missing_sensors: [] } });
    walk({ model: 'iPhone15,3', dorerText: text, groupGuidance: [{ targets: [GROUP_TARGETS[0]], hold: true }] });
    walk({ model: 'iPhone15,3', dorerText: text, groupGuidance: [{ targets: [GROUP_TARGETS[1]], conflict: true }] });
    for (const target of GROUP_TARGETS) walk({ model: null, dorerText: text, groupGuidance: [{ targets: [target, GROUP_TARGETS[2]] }] });
    walk({ model: null, dorerText: `${family} ANS2`, cards: [{ group: 'g', label: LABELS[0], part: null }] });
    walk({ model: null, dorerText: `${family} ANS2` });
    walk({ model: null, dorerText: family, modelStatus: 'CANDIDATE', modelHint: 'iPhone 12 Pro' });
    walk({ model: null, dorerText: family, modelStatus: 'CANDIDATE' });
    walk({ model: null, dorerText: family, modelStatus: 'UNKNOWN' });
    const faults = OTHER_LANGUAGES.flatMap((lang) => [...shown].flatMap((t) => faultsOf(lang, t)));
    expect([...new Set(faults)]).toEqual([]);
  });

  it('keeps the blank between the sentences a step joins', () => {
    const step = (input: Partial<RepairPlanInput>) => RepairPlanBuilder({ hasSession: true, dorerText: 'panic', ...input }).action?.text ?? '';
    const unknownModel = step({ modelStatus: 'UNKNOWN' });
    const groupLook = step({ groupGuidance: [{ targets: ['Mức board (cần kỹ năng chuyên sâu): CPU'] }] });
    expect(dataText('en', unknownModel)).toMatch(/^The panic report does not give the model\. Find the model /);
    expect(dataText('en', groupLook)).toMatch(/^Group direction: Board level \(needs specialist skill\): CPU\. Power off, /);
  });

  it('the model line names where the model came from in every language', () => {
    const lines = [
      { model_identifier: 'iPhone12,1', model_source: 'BOARD_CODE' },
      { model_identifier: 'iPhone12,1', model_source: 'TECHNICIAN_SUPPLIED' },
      { model_identifier: 'iPhone12,1', model_source: 'OCR_CANDIDATE' },
      { model_identifier: '' },
      { model_identifier: 'iPhone12,1', model_reconciliation: { status: 'OCR_RECONCILED_CORROBORATED_TWO_READINGS' } },
      { model_identifier: 'iPhone12,1' },
    ].map((info) => modelStatusText({ device_info: info }));
    expect(new Set(lines).size).toBe(lines.length);
    expect(OTHER_LANGUAGES.flatMap((lang) => lines.flatMap((line) => faultsOf(lang, line)))).toEqual([]);
    expect(dataText('en', lines[1])).toBe('Model selected by the technician');
  });
});
