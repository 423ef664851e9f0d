import { describe, expect, it } from 'vitest';
import { CASE_CLAIMS } from '../knowledge/caseClaims';
import { componentCodebook } from '../knowledge/codebook';
import { COMMUNITY_CATALOG } from '../knowledge/community';
import { reply, REPLY_NAMES, type ReplyName } from '../knowledge/fixtures/replies';
import { matchDorerLocally, reportedCaseNotes } from '../knowledge/localMatching';
import { PARTNER_RULES } from '../knowledge/partnerRules';
import { TECHNICIAN_HINTS } from '../knowledge/technicianHints';
import { modelOf } from '../knowledge/values';
import { translatorFor } from '../i18n/localization';
import { groupCardsByPart } from '../repair/inspectionReading';
import { partKey } from '../repair/partIdentity';
import { partName } from '../repair/partNames';
import { buildTechnicianPlan } from '../repair/technicianPlan';
import { componentLabels, validateOutcome } from './caseSyncClient';
import { initialOutcomeForm, outcomeFormReducer } from './outcomeFormState';
import { namesOnePart, partButtons } from './partChoices';

// Letters that only Vietnamese writes among the page's languages.
const VIETNAMESE = /[ăâđêôơưạảấầẩẫậắằẳẵặẹẻẽếềểễệỉịọỏốồổỗộớờởỡợụủứừửữựỳỵỷỹ]/i;

// What the case card offers on a page: the parts of the plan that page builds, and what
// each button says there; beside them what the page says of the parts: its cards, group
// lines and steps, and in Vietnamese the inspection card's names of the parts it groups.
function offered(name: ReplyName, lang: 'vi' | 'en') {
  const local = matchDorerLocally(reply(name));
  const plan = buildTechnicianPlan(local.effective, local.matches, lang === 'vi');
  const t = translatorFor(lang);
  const parts = componentLabels(plan);
  const cards = plan.cards.map((card) => t.data(card.label));
  const groupLines = plan.groupGuidance.map((group) => group.targets.map(t.data).join(' · '));
  const steps = plan.steps.map(t.data);
  const grouped = groupCardsByPart(plan.cards, modelOf(local.effective), parts);
  const heroes = grouped.filter((group) => group.members.length > 1).map((group) => ({ label: group.label, english: group.english }));
  return { plan, parts, buttons: partButtons(parts, null, t).map((b) => b.text), cards, groupLines, steps, heroes };
}

// Report kind, reply, the parts offered (the labels they are recorded under), their English names.
const REPORT_KINDS: readonly (readonly [string, ReplyName, string[], string[]])[] = [
  [
    'two sensors on one flex (mic1 and Prs0 missing, iPhone 12), and the flexes that carry a microphone',
    'thermal-mic1-prs0-13-2',
    ['Micro trên cáp sạc', 'Cảm biến áp suất trên cáp sạc', 'Cụm cáp sạc', 'Cáp nút nguồn'],
    ['Microphone on charging flex', 'Pressure sensor on charging flex', 'Charging flex assembly', 'Power-button flex'],
  ],
  [
    'the second microphone (iPhone 11), and the flexes that carry a microphone',
    'thermal-mic2-12-1',
    ['Mic 2 trên cụm cáp sạc', 'Cụm cáp sạc', 'Cáp nút nguồn'],
    ['Microphone 2 on charging flex', 'Charging flex assembly', 'Power-button flex'],
  ],
  [
    'the second microphone (iPhone 12), whose only guidance lists the flexes that carry one',
    'thermal-mic2-13-2',
    ['Cụm cáp sạc', 'Cáp nút nguồn'],
    ['Charging flex assembly', 'Power-button flex'],
  ],
  ['SMC: the USB-C charge port', 'smc-d37-charge-port', ['Cụm cáp cổng sạc USB-C'], ['USB-C charging-port flex assembly']],
  ['SMC: the front sensor', 'smc-d37-front-sensor', ['Cụm cảm biến tiệm cận / cáp cảm biến trước'], ['Proximity sensor assembly / front sensor flex']],
  [
    'the battery sensor TG0B (with TG0V and Prs0)',
    'thermal-12-5',
    ['Pin / đường dữ liệu pin', 'Cảm biến áp suất trên cáp sạc', 'Cụm cáp sạc', 'Socket pin main'],
    ['Battery / battery-data path', 'Pressure sensor on charging flex', 'Charging flex assembly', 'Board-side battery connector'],
  ],
  ['an I2C bus (iPhone 11 Pro)', 'i2c-11-2', ['Cáp/socket màn hình', 'Màn hình'], ['Display flex / connector', 'Display']],
  ['an I2C bus (iPhone X)', 'i2c-10-6', ['Socket/đường I2C', 'Giao tiếp ngoại vi'], ['Connector / I2C path', 'Peripheral interface']],
  ['a backboardd watchdog', 'backboardd-13-2', ['Màn hình', 'Giao tiếp ngoại vi'], ['Display', 'Peripheral interface']],
];

describe('the parts the outcome form offers', () => {
  it.each(REPORT_KINDS)('%s: the same parts on both pages, one choice each, in the page\'s words', (_kind, name, parts, english) => {
    const vi = offered(name, 'vi');
    const en = offered(name, 'en');
    expect(vi.parts).toEqual(parts);
    expect(en.parts).toEqual(parts);
    expect(vi.buttons).toEqual(parts);
    expect(en.buttons).toEqual(english);
    for (const text of en.buttons) expect(text).not.toMatch(VIETNAMESE);
    // A card and its part's button read alike, and the page says each part as its button
    // does: in the group lines and steps, and on the inspection card that groups cards.
    for (const page of [vi, en]) {
      for (const card of page.cards) expect(page.buttons).toContain(card);
      const said = [...page.cards, ...page.groupLines, ...page.steps].join('\n').toLowerCase();
      for (const button of page.buttons) expect(said).toContain(button.toLowerCase());
    }
    for (const hero of vi.heroes) {
      expect(vi.buttons).toContain(hero.label);
      expect(en.buttons).toContain(hero.english);
    }
  });

  // The microphone on an iPhone 11's charging flex, which the datasets wrote two ways ("Micro
  // trên cáp sạc", "Mic 2 trên cụm cáp sạc"), is one name on a page: its cards, the parts its
  // group lines name and its button say it alike, in every language.
  it.each(['vi', 'en'] as const)('names the microphone on the charging flex one way on the page of every report (%s)', (lang) => {
    const t = translatorFor(lang);
    const twoNames: string[] = [];
    for (const name of REPLY_NAMES) {
      const page = offered(name, lang);
      const labels = [
        ...page.plan.cards.flatMap((card) => card.memberLabels),
        ...page.plan.groupGuidance.flatMap((group) => group.targets).filter(namesOnePart),
        ...page.parts,
      ];
      const names = new Set(labels.filter((label) => partKey(label) === 'MIC2').map((label) => partName(t, label)));
      if (names.size > 1) twoNames.push(`${name}: ${[...names].join(' | ')}`);
    }
    expect(twoNames).toEqual([]);
  });

  it('names the flex that two cards sit on, on the inspection card, as its button does (in English too)', () => {
    expect(offered('thermal-mic1-prs0-13-2', 'vi').heroes).toEqual([{ label: 'Cụm cáp sạc', english: 'Charging flex assembly' }]);
  });

  it('offers no group guidance that is a sentence or a list of parts', () => {
    const guidance = offered('thermal-mic1-prs0-13-2', 'vi').plan.groupGuidance.flatMap((group) => group.targets);
    expect(guidance).toEqual(
      expect.arrayContaining([
        'Các cáp có micro: cụm cáp sạc, cáp nút nguồn',
        expect.stringMatching(/^Nhiều sensor cùng thiếu \(mic1, Prs0\): kiểm tra từng nhóm linh kiện/),
      ]),
    );
    for (const name of ['thermal-mic1-prs0-13-2', 'thermal-12-5'] as const) {
      for (const lang of ['vi', 'en'] as const) for (const part of offered(name, lang).parts) expect(namesOnePart(part)).toBe(true);
    }
  });

  // Every text the datasets give as a part or a group direction: the card labels all read as
  // one part each, the texts that do not are exactly the guidance among them, and no part's
  // button stays Vietnamese on the English page.
  it('reads every card label of the datasets as a part with an English name, and only their guidance as none', () => {
    const texts = new Set<string>();
    const add = (list: readonly unknown[] | null | undefined) => list?.forEach((text) => typeof text === 'string' && texts.add(text));
    for (const rule of PARTNER_RULES.rules) add(rule.components);
    for (const hint of TECHNICIAN_HINTS.records) add([...hint.components, ...(hint.conflict_directions ?? [])]);
    for (const record of COMMUNITY_CATALOG.records) add(record.targets);
    for (const claim of CASE_CLAIMS.records) add(claim.targets);
    add(Object.values(componentCodebook().components).map((component) => component.label));
    for (const note of Object.values(reportedCaseNotes())) add([note.reported_fix, ...note.attempted_failed]);
    expect([...texts].filter((text) => !namesOnePart(text)).sort()).toEqual([
      'Chưa xác định phần mềm hay phần cứng; bảo toàn dữ liệu. Kiểm tra nhóm linh kiện theo dịch vụ bị treo.',
      'Các cáp có micro: cụm cáp sạc, cáp nút nguồn',
      'Mức board (cần kỹ năng chuyên sâu): Đường USB tới PMU trên main: bộ lọc, IC chuyển mạch USB',
      'Mức board (cần kỹ năng chuyên sâu): Đường USB tới PMU trên main: mic trên cáp USB, IC chuyển mạch USB',
      'Mức board (cần kỹ năng chuyên sâu): Đường USB tới PMU trên main: mic trên cáp USB, bộ lọc, IC chuyển mạch USB',
    ]);
    const english = translatorFor('en');
    expect([...texts].filter(namesOnePart).filter((text) => VIETNAMESE.test(partButtons([text], null, english)[0].text))).toEqual([]);
  });
});

// A part's label and its English name, as the two pages' buttons showed them.
const SPELLINGS: readonly (readonly [string, string])[] = [
  ['Mic 2 trên cụm cáp sạc', 'Microphone 2 on charging flex'],
  ['Cảm biến áp suất trên cáp sạc', 'Pressure sensor on charging flex'],
  ['Cáp cổng sạc USB-C', 'USB-C charging-port flex'],
  ['Pin / đường dữ liệu pin', 'Battery / battery-data path'],
  // A card of two parts.
  ['Cáp cổng sạc USB-C / Cảm biến áp suất', 'USB-C charging-port flex / Pressure sensor'],
];

describe('the part an outcome records', () => {
  it.each(SPELLINGS)('%s: pressed on either page, the outcome records the one label', (label, english) => {
    for (const pressed of [label, english]) {
      const form = outcomeFormReducer(initialOutcomeForm({ status: 'FIXED' }), { type: 'part', part: pressed });
      expect(validateOutcome(form.values, 1)).toEqual({ ok: true, payload: { revision: 1, status: 'FIXED', component: label } });
    }
  });

  it.each(SPELLINGS)('%s: stored in either spelling, shows as chosen on both pages, and is saved under the label', (label, english) => {
    // The case's list as a Vietnamese page recorded it, and as an English one did, with the
    // twin and the guidance an older case kept.
    const lists = [
      [label, 'Màn hình'],
      [english, 'Display', label, 'Nhiều sensor cùng thiếu (mic1, Prs0): kiểm tra từng nhóm linh kiện tương ứng, connector chung, dấu vào nước và bus/nguồn dùng chung'],
    ];
    for (const stored of [label, english]) {
      const form = initialOutcomeForm({ status: 'FIXED', component: stored });
      expect(form.values.component).toBe(label);
      for (const list of lists) {
        for (const [lang, shown] of [['vi', label], ['en', english]] as const) {
          const buttons = partButtons(list, form.values.component, translatorFor(lang));
          expect(buttons.map((b) => b.text)).toEqual(lang === 'vi' ? [label, 'Màn hình'] : [english, 'Display']);
          expect(buttons.filter((b) => b.chosen).map((b) => b.text)).toEqual([shown]);
        }
      }
    }
  });

  // One microphone under two labels: the list offers it once, and an outcome stored under
  // the other label, in either language, shows on its button as chosen.
  it.each([
    [['Mic 2 trên cụm cáp sạc', 'Micro trên cáp sạc', 'Cụm cáp sạc'], 'Micro trên cáp sạc', 'Mic 2 trên cụm cáp sạc', 'Microphone 2 on charging flex'],
    [['Mic 2 trên cụm cáp sạc', 'Micro trên cáp sạc', 'Cụm cáp sạc'], 'Microphone on charging flex', 'Mic 2 trên cụm cáp sạc', 'Microphone 2 on charging flex'],
    [['Micro trên cáp sạc', 'Cảm biến áp suất', 'Mic 2 trên cụm cáp sạc'], 'Microphone 2 on charging flex', 'Micro trên cáp sạc', 'Microphone on charging flex'],
  ])('%j with %s stored: one microphone, chosen', (list, stored, vi, en) => {
    const form = initialOutcomeForm({ status: 'FIXED', component: stored });
    for (const [lang, shown] of [['vi', vi], ['en', en]] as const) {
      const buttons = partButtons(list, form.values.component, translatorFor(lang));
      expect(buttons.filter((b) => /mic/i.test(b.text)).map((b) => b.text)).toEqual([shown]);
      expect(buttons.filter((b) => b.chosen).map((b) => b.text)).toEqual([shown]);
    }
    // Pressed again, the chosen microphone is let go.
    const pressed = outcomeFormReducer(form, { type: 'part', part: vi });
    expect(pressed.values.component).toBe(null);
  });

  it('keeps a part the table does not know as written, and the typed part as typed', () => {
    const form = outcomeFormReducer(initialOutcomeForm({ status: 'FIXED', component: ' Loa ngoài ' }), { type: 'toggleOther' });
    const typed = outcomeFormReducer(form, { type: 'text', field: 'component_other', value: 'Microphone 2 on charging flex' });
    expect(validateOutcome(typed.values, 1)).toEqual({ ok: true, payload: { revision: 1, status: 'FIXED', component_other: 'Microphone 2 on charging flex' } });
    expect(initialOutcomeForm({ component: ' Loa ngoài ' }).values.component).toBe('Loa ngoài');
    expect(partButtons(['Loa ngoài'], 'Loa ngoài', translatorFor('en'))).toEqual([{ part: 'Loa ngoài', text: 'Loa ngoài', chosen: true }]);
  });
});
