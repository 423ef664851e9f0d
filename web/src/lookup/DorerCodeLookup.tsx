// The panic-code lookup page: a code or keyword, optionally one model and one family,
// answered offline from the page's own data. Its texts are written in Vietnamese and shown
// in the page's language through the dataset texts.
import { useMemo, useState } from 'preact/hooks';
import { useTexts } from '../i18n/LanguageContext';
import { KnowledgeGate } from '../knowledge/KnowledgeGate';
import { OwnerPhoto } from '../repair/OwnerPhoto';
import { sendWindowEvent } from '../windowEvents';
import {
  EXAMPLE_QUERIES,
  FAMILY_CHOICES,
  LOOKUP_MODELS,
  lookupDorerCode,
  picturesShownAbove,
  TIER_LABELS,
  type LookupEntry,
  type LookupTier,
} from './dorerLookup';

const TIER_COUNT_WORDS: readonly (readonly [LookupTier, string])[] = [
  ['CODEBOOK', 'có trong bảng mã'],
  ['REFERENCE', 'tham khảo'],
  ['GROUP', 'nguồn khác nhau'],
];

const entryId = (model: string) => `pl-${model.replaceAll(',', '-')}`;

const lookupName = (model: string) => LOOKUP_MODELS.find((m) => m.identifier === model)?.name ?? model;

// `shownAbove` marks the cards whose picture a card above already shows.
export function LookupEntryCard({ entry, shownAbove = [] }: { entry: LookupEntry; shownAbove?: readonly boolean[] }) {
  const d = useTexts().data;
  return (
    <article class="pl-entry" id={entryId(entry.model)} data-testid="pl-entry" data-model={entry.model} data-tier={entry.tier} data-status={entry.status}>
      <header>
        <strong>{entry.modelName}</strong> <span class={`pl-tier pl-tier-${entry.tier.toLowerCase()}`}>{d(TIER_LABELS[entry.tier])}</span>
      </header>
      {entry.cards.length > 1 && (
        <p data-testid="pl-composite">{d(`Mã tổ hợp: ${entry.cards.length} cụm liên quan cần kiểm tra — không khẳng định tất cả đều hỏng.`)}</p>
      )}
      {(entry.cards.length > 0 || entry.groups.length > 0) && (
        <ol class="pl-cards">
          {entry.cards.map((card, i) => (
            <li key={`c${i}`} data-testid="pl-card" data-level={card.level}>
              <OwnerPhoto label={card.label} model={entry.model} drawnAbove={shownAbove[i] === true} />
              <span>
                {d(card.reference ? 'Tham khảo:' : 'Kiểm tra:')}{' '}
                <b>{d(card.label)}</b>
                {card.bit ? ` ${card.bit}` : ''}
                {card.reasons[0] ? ` — ${d(card.reasons[0])}` : ''}
              </span>
            </li>
          ))}
          {entry.groups.map((group, i) => (
            <li key={`g${i}`} class="pl-group">
              {group.targets.map(d).join(' · ')} — {d(group.note)}
            </li>
          ))}
        </ol>
      )}
      {entry.tier === 'NONE' ? (
        <p class="pl-muted">{d(entry.note ?? 'Chưa có ánh xạ đã xác minh cho model này. Phần mềm không suy từ model khác và không tự tách bit.')}</p>
      ) : (
        entry.note && <p class="pl-muted">{d(entry.note)}</p>
      )}
      {entry.steps.length > 0 && (
        <>
          <p>{d('Bước kiểm tra không tháo bo:')}</p>
          <ol>
            {entry.steps.map((step) => (
              <li key={step}>{d(step)}</li>
            ))}
          </ol>
        </>
      )}
    </article>
  );
}

// The lookup reads the page's datasets, which arrive on first need.
export function DorerCodeLookup() {
  return (
    <KnowledgeGate>
      <LookupPage />
    </KnowledgeGate>
  );
}

function LookupPage() {
  const d = useTexts().data;
  const [query, setQuery] = useState('');
  const [model, setModel] = useState('');
  const [family, setFamily] = useState('');
  const result = useMemo(() => lookupDorerCode(query, model || null, family || null), [query, model, family]);
  const { entries, hits } = result;
  const shownAbove = useMemo(() => picturesShownAbove(entries), [entries]);
  const tierCounts = TIER_COUNT_WORDS.map(([tier, words]) => [entries.filter((e) => e.tier === tier).length, words] as const).filter(([n]) => n > 0);
  return (
    <section class="panel pl-page" data-testid="dorer-code-lookup">
      <p>{d('Nhập mã số (thập phân hoặc 0x…) hoặc từ khóa như Prs0, mic2. Dùng chung bảng mã với Đọc Dorer. Hoạt động offline.')}</p>
      <div class="pl-inputs">
        <label>
          {d('Mã hoặc từ khóa')}
          <input
            data-testid="pl-query"
            value={query}
            maxLength={80}
            spellcheck={false}
            autocomplete="off"
            placeholder={d('Ví dụ: 0x1800, 6144, Prs0')}
            onInput={(e) => setQuery((e.currentTarget as HTMLInputElement).value)}
          />
        </label>
        <button type="button" data-testid="pl-clear" disabled={query === ''} onClick={() => setQuery('')}>
          {d('Xóa')}
        </button>
        <label>
          {d('Model')}
          <select data-testid="pl-model" value={model} onChange={(e) => setModel((e.currentTarget as HTMLSelectElement).value)}>
            <option value="">{d('Tất cả model')}</option>
            {LOOKUP_MODELS.map((m) => (
              <option key={m.identifier} value={m.identifier}>
                {m.name}
              </option>
            ))}
          </select>
        </label>
        <label>
          {d('Nhóm lỗi')}
          <select data-testid="pl-family" value={family} onChange={(e) => setFamily((e.currentTarget as HTMLSelectElement).value)}>
            {FAMILY_CHOICES.map(([value, label]) => (
              <option key={value} value={value}>
                {d(label)}
              </option>
            ))}
          </select>
        </label>
      </div>
      {result.query.kind === 'empty' && (
        <p class="pl-examples">
          {d('Thử:')}{' '}
          {EXAMPLE_QUERIES.map((example) => (
            <button type="button" key={example} onClick={() => setQuery(example)}>
              {example}
            </button>
          ))}
        </p>
      )}
      {result.query.kind === 'number' && (
        <p class="pl-convert" data-testid="pl-convert">
          {d('Thập phân')} <code>{result.query.decimal}</code> ⇄ Hex <code>{result.query.hex}</code>
        </p>
      )}
      {result.note && (
        <p class={`pl-note${result.query.kind === 'invalid' ? ' pl-invalid' : ''}`} data-testid="pl-note" role="status" aria-invalid={result.query.kind === 'invalid' ? 'true' : undefined}>
          {d(result.note)}
        </p>
      )}
      {entries.length > 0 && (
        <>
          <p data-testid="pl-count" data-count={entries.length}>
            {d(`Tìm thấy ${entries.length} model`)}
            {tierCounts.length > 0 ? ` · ${tierCounts.map(([n, words]) => d(`${n} ${words}`)).join(' · ')}` : ''}
          </p>
          <p class="pl-links">
            {entries.map((entry) => (
              <a
                key={entry.model}
                href={`#${entryId(entry.model)}`}
                onClick={(e) => {
                  e.preventDefault();
                  document.getElementById(entryId(entry.model))?.scrollIntoView({ behavior: 'smooth', block: 'start' });
                }}
              >
                {entry.modelName}
              </a>
            ))}
          </p>
          {entries.map((entry, index) => (
            <LookupEntryCard key={entry.model} entry={entry} shownAbove={shownAbove[index]} />
          ))}
          <button type="button" class="primary" data-testid="pl-open-read" onClick={() => sendWindowEvent('vkr-go-analyze')}>
            {d('Đọc Dorer để xác nhận và mở Sửa nhanh →')}
          </button>
        </>
      )}
      {hits.length > 0 && (
        <div class="pl-hits" data-testid="pl-hits">
          <h3>{d('Kết quả tra cứu theo từ khóa')}</h3>
          <p class="pl-muted">{d('Chỉ để tham khảo — cần Dorer đầy đủ và đúng model để chẩn đoán.')}</p>
          <ul>
            {hits.map((hit, i) => (
              <li key={i} data-testid="pl-hit">
                <b>{d(hit.family)}</b> · <code>{d(hit.signature)}</code> · {hit.directions.map(d).join(' · ')} ·{' '}
                {hit.general ? d('Kinh nghiệm chung, chưa gắn model') : hit.models.map(lookupName).join(', ')}
              </li>
            ))}
          </ul>
        </div>
      )}
      <p class="pl-muted">{d('Gợi ý hướng kiểm tra, không phải xác nhận linh kiện hỏng. Luôn đối chiếu đúng model và log gốc.')}</p>
    </section>
  );
}
