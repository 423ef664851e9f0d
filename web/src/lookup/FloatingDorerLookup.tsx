// The floating lookup of the owner mode: a button over every screen that opens an offline
// search of the community catalog and of the user's local codebook. It lives in a root of
// its own, outside the shell, so it follows the owner state and the language through the
// page's window events.
import { useEffect, useMemo, useReducer, useState } from 'preact/hooks';
import { hasAdminToken } from '../bridge';
import { inBoth, pageLanguage, translatorFor, type Bilingual, type Translator } from '../i18n/localization';
import { KnowledgeGate } from '../knowledge/KnowledgeGate';
import { listenWindowEvent } from '../windowEvents';
import {
  catalogRecords,
  feedbackForm,
  importLocalCodebook,
  importFailure,
  isWebLink,
  loadLocalCodebook,
  localRecord,
  lookupStats,
  modelChoices,
  recordLabel,
  recordTexts,
  removeLocalCodebook,
  searchRecords,
  type LocalCodebookEntry,
  type LookupRecord,
} from './floatingLookup';

const PAGE_SIZE = 25;

// Outside the shell the language is the page's, read at each render: the component draws
// again on every change of language.
const pageTexts = (): Translator => translatorFor(pageLanguage());

function RecordView({ record, onMessage }: { record: LookupRecord; onMessage: (text: Bilingual) => void }) {
  const t = pageTexts();
  const tp = t.phrase;
  const copy = async () => {
    try {
      await navigator.clipboard.writeText(feedbackForm(record));
      onMessage(
        inBoth(
          'Form copied. Not saved to SQLite; record feedback per session on the diagnosis screen.',
          'Đã sao chép phiếu. Chưa lưu SQLite; lưu phản hồi theo phiên tại màn hình chẩn đoán.',
        ),
      );
    } catch {
      onMessage(inBoth(`Could not copy automatically. Note down the ID ${record.sourceId}`, `Không thể sao chép tự động. Hãy ghi lại ID ${record.sourceId}`));
    }
  };
  const shown = recordTexts(record, t);
  const targets = shown.targets.join(' / ');
  const links = record.source.urls.filter(isWebLink);
  return (
    <article class="fl-record" data-testid="lookup-record" data-record-id={record.id}>
      <header>
        <strong>{[record.sourceId, record.family].join(' · ')}</strong> <span class="fl-label">{recordLabel(record)} {tp('· Chưa xác minh')}</span>
      </header>
      <p>
        {record.modelNames.length > 0 ? record.modelNames.join(' / ') : tp('Model not determined', 'Model chưa xác định')}
        {record.models.length > 0 ? ` · ${record.models.join(', ')}` : ''}
      </p>
      <p class="fl-support">
        {record.support === 'CONDITIONAL_RUNTIME'
          ? tp('Conditional automatic matching supported', 'Có đường matching tự động — có điều kiện')
          : tp('Manual reference only', 'Chỉ tham khảo thủ công')}
      </p>
      <p>
        {tp('Dấu hiệu nguồn:')} {record.keys.length > 0 ? record.keys.join(' · ') : tp('No signature specific enough yet', 'Chưa có signature đủ cụ thể')}
      </p>
      {record.mask && (
        <p>
          {tp('Sensor mask:')} {record.mask.hex} / {record.mask.integer} {tp('· vị trí')}{' '}
          {typeof record.mask.array_index === 'number' ? record.mask.array_index : tp('not determined', 'chưa xác định')}
        </p>
      )}
      <p>
        {tp('Gợi ý nguồn:')}{' '}
        {record.targets.length > 0 ? targets : tp('The source suggests no specific component', 'Không có gợi ý linh kiện cụ thể trong nguồn')}
      </p>
      {shown.steps.length > 0 && (
        <ol data-testid="lookup-steps">
          {shown.steps.map((step, index) => (
            <li key={index}>{step}</li>
          ))}
        </ol>
      )}
      <p class="fl-muted">{tp('Trình tự kiểm tra tham khảo; không phải chỉ định thay linh kiện.')}</p>
      <details>
        <summary>{tp('Nội dung nguồn đã lưu / giới hạn')}</summary>
        <p>{targets}</p>
        {record.comments.map((comment, i) => (
          <blockquote key={i}>{comment}</blockquote>
        ))}
        <p>{shown.supportReason}</p>
        <p>
          {tp('Trạng thái nguồn:')} {record.source.status} {tp('· Quyền:')} {record.source.rights}
        </p>
        <p>
          {tp('Nguồn:')} {record.source.path} {record.source.pointer}
        </p>
        <p>
          {tp('Kết quả nguồn báo:')} {typeof record.outcome === 'string' ? record.outcome : JSON.stringify(record.outcome)}
        </p>
        {links.map((url, i) => (
          <a key={url} href={url} target="_blank" rel="noopener noreferrer">
            {tp('Nguồn')} {i + 1}
          </a>
        ))}
        <button type="button" onClick={() => void copy()}>
          {tp('Sao chép phiếu góp ý (chưa lưu)')}
        </button>
      </details>
    </article>
  );
}

interface PanelState {
  query: string;
  model: string;
  shown: number;
  local: LocalCodebookEntry[];
  message: Bilingual | null;
}

export function FloatingDorerLookup() {
  const [, redraw] = useReducer((n: number) => n + 1, 0);
  const [open, setOpen] = useState(false);
  // Kept while the dialog is closed: the query, the model, the number shown and the codebook.
  const [panel, setPanel] = useState<PanelState>(() => ({ query: '', model: '', shown: PAGE_SIZE, local: loadLocalCodebook(), message: null }));

  useEffect(() => {
    const stops = [listenWindowEvent('vkr-admin-workspace', () => redraw(undefined)), listenWindowEvent('vkr-language-change', () => redraw(undefined))];
    return () => stops.forEach((stop) => stop());
  }, []);

  if (!hasAdminToken()) return null;
  const tp = pageTexts().phrase;
  if (!open) {
    return (
      <button type="button" class="fl-open" data-testid="dorer-lookup-open" title={tp('Tra mã Dorer theo dòng máy')} onClick={() => setOpen(true)}>
        {tp('🔎 Tra mã Dorer')}
      </button>
    );
  }
  return (
    <div class="fl-overlay">
      <div class="fl-panel" role="dialog" aria-modal="true" aria-label={tp('Tra cứu bảng mã Dorer')}>
        <header class="fl-head">
          <div>
            <h2>{tp('Tra mã lỗi Dorer')}</h2>
            <small>{tp('Unified Knowledge · Tra cứu offline theo model, mã và linh kiện')}</small>
          </div>
          <button type="button" data-testid="dorer-lookup-close" aria-label={tp('Đóng tra mã')} onClick={() => setOpen(false)}>
            {tp('Đóng ✕')}
          </button>
        </header>
        <KnowledgeGate>
          <LookupPanel state={panel} change={(next) => setPanel((current) => ({ ...current, ...next }))} />
        </KnowledgeGate>
      </div>
    </div>
  );
}

// The catalog's index needs the datasets: this part shows once they are on the page.
function LookupPanel({ state, change }: { state: PanelState; change: (next: Partial<PanelState>) => void }) {
  const { query, model, shown, local, message } = state;
  const t = pageTexts();
  const tp = t.phrase;
  const records = useMemo(() => [...catalogRecords(), ...local.map(localRecord)], [local]);
  const results = useMemo(() => searchRecords(records, query, model), [records, query, model]);
  const stats = useMemo(() => lookupStats(), []);

  const choose = async (input: HTMLInputElement) => {
    const file = input.files?.[0];
    try {
      if (!file) return;
      if (file.size > 1_000_000) {
        change({ message: importLocalCodebook('', file.size, local).message });
        return;
      }
      const outcome = importLocalCodebook(await file.text(), file.size, local);
      change(outcome.ok ? { local: outcome.entries, message: outcome.message } : { message: outcome.message });
    } catch (failure) {
      change({ message: importFailure(failure) });
    } finally {
      input.value = '';
    }
  };

  return (
    <>
      <div class="fl-inputs">
        <input
          type="search"
          data-testid="dorer-lookup-query"
          aria-label={tp('Nhập mã Dorer')}
          placeholder={tp('Model, 0x400000, d28, i2c3, linh kiện hoặc CASE-ID')}
          value={query}
          onInput={(e) => change({ query: (e.currentTarget as HTMLInputElement).value, shown: PAGE_SIZE })}
        />
        <select
          aria-label={tp('Chọn dòng máy')}
          data-testid="dorer-lookup-model"
          value={model}
          onChange={(e) => change({ model: (e.currentTarget as HTMLSelectElement).value, shown: PAGE_SIZE })}
        >
          <option value="">{tp('Tất cả dòng máy')}</option>
          {modelChoices().map((m) => (
            <option key={m.identifier} value={m.identifier}>
              {m.name} · {m.identifier}
            </option>
          ))}
        </select>
      </div>
      <p data-testid="lookup-stats">
        {stats.records} {tp('hồ sơ tham chiếu (gồm')} {stats.legacy} {tp('legacy) ·')} {stats.technicalKeys} {tp('khóa kỹ thuật duy nhất ·')} {stats.manualOnly}{' '}
        {tp('chỉ tham khảo thủ công')}
      </p>
      <p class="fl-muted">
        {tp('Tra thủ công không tự matching thiết bị. Bitmask cần đúng model, target và vị trí sensor array; không chứng minh linh kiện hỏng.')}
      </p>
      <p data-testid="lookup-count" role="status" data-count={results.length}>
        {results.length} {tp('kết quả · Các nguồn khác ý kiến được giữ riêng.')}
      </p>
      <div data-testid="lookup-results" class="fl-results">
        {results.length === 0 ? (
          <p>{tp('Không có hồ sơ phù hợp bộ lọc. Kiểm tra model/mã; không tự suy đoán linh kiện.')}</p>
        ) : (
          results.slice(0, shown).map((record) => <RecordView key={record.id} record={record} onMessage={(text) => change({ message: text })} />)
        )}
        {results.length > shown && (
          <button type="button" data-testid="lookup-more" onClick={() => change({ shown: shown + PAGE_SIZE })}>
            {tp('Xem thêm (')}
            {results.length - shown})
          </button>
        )}
      </div>
      <footer class="fl-foot">
        <label>
          {tp('Nhập bảng mã JSON')}
          <input type="file" data-testid="lookup-import" accept=".json,application/json" onChange={(e) => void choose(e.currentTarget as HTMLInputElement)} />
        </label>
        {local.length > 0 && (
          <button type="button" data-testid="lookup-remove-import" onClick={() => change({ message: removeLocalCodebook(), local: [] })}>
            {tp('Bỏ bản nhập (')}
            {local.length})
          </button>
        )}
        <p>
          {stats.records} {tp('hồ sơ nguồn +')} {local.length} {tp('tham khảo nhập riêng · Không phải số ca sửa thành công')}
        </p>
        <p role="status" data-testid="lookup-message">
          {message === null ? '' : tp(message.en, message.vi)}
        </p>
        <p class="fl-muted">{tp('Gợi ý tra cứu Beta, không phải xác nhận linh kiện hỏng. Đối chiếu đúng model, ngữ cảnh SMC/AOP và log gốc.')}</p>
      </footer>
    </>
  );
}
