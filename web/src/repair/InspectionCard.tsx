// The technician's main answer after a report was read in Vietnamese: the device, what the
// panic shows, the first part to inspect with its photo, the quick fix in place, and the
// guide, the raw evidence and the session history behind folding sections. Each analysis
// joins the repair session of the phone on the bench; a report of another phone is held
// back until the technician says it is a new case. All texts are Vietnamese.
import { useRef, useState } from 'preact/hooks';
import { compositeFromRefs } from '../knowledge/codebook';
import { holdsSeveralReports, type Report } from '../knowledge/values';
import { sendWindowEvent } from '../windowEvents';
import {
  alertChip,
  buildRepairGuide,
  cardBadge,
  commercialNameOf,
  deviceInfoOf,
  dorerChangeLine,
  dorerTextOf,
  drawnSections,
  endedSessionLine,
  groupGuidanceLine,
  hasFaceIdConcern,
  missingDataLines,
  MODEL_LINE_MARK,
  modelLineStyle,
  rawLineOf,
  reasonLine,
  withRestoreSafety,
  type InspectionGroup,
  type SectionId,
} from './inspectionReading';
import { OwnerPhoto } from './OwnerPhoto';
import { PANIC_LINE_LABEL, panicDetailsOf, panicLineOf } from './panicDetails';
import { tryHistoryLine } from './quickFixFeedback';
import { quickFixPlanFor, type RepairPlan } from './quickFixPlanner';
import { QuickFixQuestionFlow } from './QuickFixQuestionFlow';
import {
  acceptPendingDorer,
  activeTries,
  armSameDevice,
  isAwaitingSameDevice,
  resetRepairSession,
  restartProcedure,
  setLiveRepairContext,
  undoLastTry,
} from './repairSession';
import type { BenchLine, TechnicianPlan } from './technicianPlan';
import { useRepairSessionLink } from './useRepairSessionLink';

export interface InspectionCardProps {
  parsed: Report;
  plan: TechnicianPlan;
  benchLines: (notes: unknown) => BenchLine[];
  sop?: readonly string[];
}

// The card starts afresh when the model or the opening of the panic text changes.
export function inspectionCardKey(parsed: Report): string {
  const model = deviceInfoOf(parsed).model_identifier;
  return `${typeof model === 'string' ? model : ''}\u0000${dorerTextOf(parsed).slice(0, 300)}`;
}

const text = (value: unknown): string => (typeof value === 'string' ? value : '');

function Marked({ line, token }: { line: string; token: string }) {
  const at = line.toLowerCase().indexOf(token.toLowerCase());
  if (at < 0) return <>{line}</>;
  return (
    <>
      {line.slice(0, at)}
      <mark>{line.slice(at, at + token.length)}</mark>
      {line.slice(at + token.length)}
    </>
  );
}

interface CardBodyProps {
  card: InspectionGroup;
  model: string | null;
  composite: ReturnType<typeof compositeFromRefs>;
  large?: boolean;
}

function CardBody({ card, model, composite, large = false }: CardBodyProps) {
  const reason = reasonLine(card);
  const others = card.members.filter((m) => m !== card.label);
  return (
    <>
      <OwnerPhoto label={card.label} model={model} large={large} />
      <div class="sr-card-label">{card.label}</div>
      {card.english && <div class="sr-card-english">{card.english}</div>}
      {reason && <p class="sr-card-reason">{reason}</p>}
      {others.length > 0 && <p>Cùng cụm linh kiện, kiểm tra cả: {others.join(' · ')}</p>}
      {composite && composite.components.length > 1 && (
        <div class="sr-combo">
          <p>
            Mã tổ hợp {composite.hex}: {composite.components.length} nhánh cần kiểm tra
          </p>
          <ul>
            {composite.components.map((c) => (
              <li key={c.id}>
                {c.bit ? `${c.bit} — ` : ''}
                {c.label}
                {c.label === card.label || card.members.includes(c.label) ? ' (đang kiểm tra)' : ''}
              </li>
            ))}
          </ul>
          <p>Chưa kết luận cụm nào lỗi; kiểm tra lại Dorer sau mỗi thao tác.</p>
        </div>
      )}
      {card.scopeRank >= 2 && <p class="sr-muted">Kinh nghiệm thợ chung · chưa gắn model cụ thể</p>}
    </>
  );
}

export function InspectionCard({ parsed, plan, benchLines, sop }: InspectionCardProps) {
  const [open, setOpen] = useState<SectionId | null>(null);
  const sectionRefs = useRef<Partial<Record<SectionId, HTMLElement | null>>>({});
  const { headline, info, model, board, panicText, key, grouped, statusText, added, setAdded, session, conflict, live, context } =
    useRepairSessionLink(parsed, plan);

  const quick = quickFixPlanFor(context);
  const qplan: RepairPlan = quick.plan;
  const shown = (live ? (quick.cards as InspectionGroup[]) : grouped) ?? [];
  const tries = live ? activeTries(session) : [];
  const active = shown.find((c) => c.group === qplan.activeGroup) ?? null;
  const composite = compositeFromRefs(plan.cards, model);
  const guide = buildRepairGuide({ headline, cards: shown, active, plan, model, dorerText: panicText });
  const raw = rawLineOf(panicText, headline.highlight) ?? panicLineOf(panicText);
  const marked = raw !== null && raw.token !== '' && raw.line.toLowerCase().includes(raw.token.toLowerCase());
  // The panic line is listed only when the raw-line box below shows another line.
  const details = panicDetailsOf(parsed).filter((d) => !(d.label === PANIC_LINE_LABEL && raw?.line === d.text));
  const change = dorerChangeLine(added, headline);
  const activeIndex = active ? shown.indexOf(active) : -1;
  const mark = MODEL_LINE_MARK[modelLineStyle(parsed, statusText)];
  const detail = headline.facts.length > 0 || headline.summary !== '' || details.length > 0 || raw !== null;
  const several = holdsSeveralReports(parsed);
  const drawn = drawnSections({ guide, cards: shown, active, groupCount: plan.groupGuidance.length, detail, history: !several });

  const openSection = (id: SectionId) => {
    setOpen(id);
    setTimeout(() => sectionRefs.current[id]?.scrollIntoView({ behavior: 'smooth', block: 'start' }), 40);
  };
  const badgeOf = (card: InspectionGroup, index: number) =>
    cardBadge(card, index, active, qplan.groups[card.group]?.status ?? null, qplan.groups[card.group]?.tag ?? null, tries.length > 0, shown);
  const listCard = (card: InspectionGroup) => {
    const index = shown.indexOf(card);
    const tag = qplan.groups[card.group]?.tag;
    return (
      <article class="sr-card" key={card.group} data-testid="sr-card" data-group={card.group}>
        <div class="sr-kicker">{badgeOf(card, index).kicker}</div>
        <CardBody card={card} model={model} composite={composite} />
        {tag && <div class="sr-tag">{tag}</div>}
      </article>
    );
  };
  const groupBlock = (closing: boolean) => (
    <div class="sr-group" data-testid="sr-group">
      <div class="sr-kicker">HƯỚNG KIỂM TRA THEO NHÓM LỖI</div>
      {plan.groupGuidance.map((entry, i) => (
        <p key={i}>{groupGuidanceLine(entry)}</p>
      ))}
      {closing && <p>Chưa khoanh vùng được linh kiện cụ thể; chưa có quy trình thay linh kiện cho ca này.</p>}
    </div>
  );
  const section = (id: SectionId, title: string, body: preact.ComponentChildren) =>
    drawn.includes(id) && (
    <section class={`sr-section${open === id ? ' open' : ''}`} data-section={id} ref={(el) => {
        sectionRefs.current[id] = el;
      }}>
      <button type="button" class="sr-section-head" aria-expanded={open === id} onClick={() => setOpen(open === id ? null : id)}>
        {title}
      </button>
      {open === id && <div class="sr-section-body">{body}</div>}
    </section>
  );

  const awaiting = isAwaitingSameDevice();
  const sessionLine =
    session && !conflict
      ? `Phiên sửa chữa ${session.id.slice(-6)} · ${session.panics.length} lần lỗi · ${activeTries(session).length} thao tác`
      : 'Chưa có phiên sửa chữa';
  const held = added?.pending;

  return (
    <section class={`smart-repair sr-state-${headline.state.toLowerCase()}`} data-testid="smart-repair" data-state={headline.state}>
      {/* A reading without a panic joins no repair: the bar of the phone on the bench would
          present it as part of that repair. */}
      {headline.state !== 'NONE' && (
        <div class="sr-bar" data-testid="sr-session">
          <span>
            {sessionLine}
            {awaiting ? ' · đang chờ log lỗi mới của máy này' : ''}
          </span>
          <button
            type="button"
            data-testid="sr-new-device"
            onClick={() => {
              resetRepairSession();
              setLiveRepairContext(null);
              sendWindowEvent('vkr-new-input');
            }}
          >
            ＋ MÁY MỚI
          </button>
          <button
            type="button"
            data-testid="sr-same-device"
            disabled={!session || conflict}
            onClick={() => {
              armSameDevice();
              sendWindowEvent('vkr-new-input');
            }}
          >
            ⟳ DORER MỚI CỦA MÁY NÀY
          </button>
        </div>
      )}
      {conflict && (
        <div class="sr-conflict" data-testid="sr-conflict">
          <p>
            Dorer này có model/board khác phiên đang mở ({session?.model ?? '?'}
            {session?.board ? ` · ${session.board}` : ''} → {held?.model ?? model ?? '?'}
            {(held?.board ?? board) ? ` · ${held?.board ?? board}` : ''}). Không gộp vào phiên cũ.
          </p>
          <button type="button" data-testid="sr-confirm-new-case" onClick={() => setAdded(acceptPendingDorer())}>
            Xác nhận đây là máy khác — bắt đầu ca mới
          </button>
        </div>
      )}
      {/* Of a text of several reports the card names no phone: the device is one report's. */}
      {!several && (
        <header class="sr-device">
          <div class="sr-kicker">THIẾT BỊ</div>
          <strong>{commercialNameOf(parsed) ?? 'Chưa xác định model'}</strong>
          <small>{[model ?? '', board ? `Board ${board}` : '', text(info.ios_version) ? `iOS ${text(info.ios_version)}` : ''].filter((p) => p !== '').join(' • ')}</small>
          <div class={`sr-model sr-model-${modelLineStyle(parsed, statusText)}`} data-testid="sr-model-status">
            {mark}
            {statusText}
          </div>
        </header>
      )}
      <div class={`sr-alert sr-alert-${headline.state.toLowerCase()}`} data-testid="sr-alert" role="alert">
        <span class="sr-chip">{alertChip(headline.kicker)}</span>
        <div>
          {headline.kicker && <div class="sr-kicker">{headline.kicker}</div>}
          {/* The note says what the value is, so it stands beside the value: under the title
              it read as a heading of the facts, empty when none of them is about the value. */}
          {headline.value && (
            <div class="sr-value-line">
              <span class="sr-value">{headline.value}</span>
              {headline.valueNote && <small>{headline.valueNote}</small>}
            </div>
          )}
          <h3>{headline.title}</h3>
          {headline.facts.length > 0 && (
            <ul>
              {headline.facts.slice(0, 4).map((fact) => (
                <li key={fact}>{fact}</li>
              ))}
            </ul>
          )}
        </div>
      </div>
      {!conflict && added?.replaced && (
        <p class="sr-warn" data-testid="sr-replaced">
          {endedSessionLine(added.replaced)}
        </p>
      )}
      {!conflict && change && (
        <p class="sr-compare" data-testid="sr-compare">
          {change}
        </p>
      )}
      {key !== null && !conflict && session && !live && (
        <p class="sr-note" data-testid="sr-not-latest">
          Đang xem một log không phải log lỗi mới nhất của phiên. Hướng xử lý vẫn theo log lỗi mới nhất (mở Sửa nhanh).
        </p>
      )}
      {qplan.dataWarning && (
        <p class="sr-warn" data-testid="sr-data-warning">
          ⚠ {qplan.dataWarning}
        </p>
      )}
      {active ? (
        <article class="sr-hero" data-testid="sr-hero" data-group={active.group}>
          <div class="sr-kicker">
            {badgeOf(active, activeIndex).status}
            {active.scopeRank >= 2 || active.evidenceRank >= 2 ? ' · hướng tham khảo' : ''}
          </div>
          <CardBody card={active} model={model} composite={composite} large />
          <p class="sr-warn">Tắt máy và ngắt kết nối pin trước khi kiểm tra linh kiện.</p>
          <div class="sr-buttons">
            {live && (
              <button type="button" class="primary" data-testid="sr-open-fix" onClick={() => sendWindowEvent('vkr-open-fix')}>
                Bắt đầu Sửa nhanh
              </button>
            )}
            <button type="button" onClick={() => openSection('guide')}>
              Hướng dẫn chi tiết
            </button>
            <button type="button" onClick={() => openSection('evidence')}>
              Căn cứ chẩn đoán
            </button>
          </div>
        </article>
      ) : (
        shown.length > 0 && <div class="sr-cards">{shown.map(listCard)}</div>
      )}
      {hasFaceIdConcern(shown) && <p class="sr-warn">⚠ Bảo toàn cụm Face ID nguyên bản; không thay linh kiện ghép đôi tùy tiện.</p>}
      {live && (
        <div class="sr-actions" data-testid="sr-actions">
          <QuickFixQuestionFlow plan={qplan} model={model} showPhoto={false} />
          {!active && (
            <button type="button" onClick={() => sendWindowEvent('vkr-open-fix')}>
              Mở Sửa nhanh
            </button>
          )}
        </div>
      )}
      {shown.length === 0 && plan.groupGuidance.length > 0 && groupBlock(true)}
      {headline.state === 'MISSING_DATA' && (
        <div class="sr-missing" data-testid="sr-missing">
          <h4>Dữ liệu cần bổ sung</h4>
          <ul>
            {missingDataLines(parsed, model).map((line) => (
              <li key={line}>{line}</li>
            ))}
          </ul>
          <p>Chưa có hướng kiểm tra đủ căn cứ cho dữ liệu này.</p>
        </div>
      )}
      {section(
        'guide',
        'Hướng dẫn sửa chữa theo từng bước',
        guide ? (
          <div class="sr-guide" data-testid="sr-guide" data-depth={guide.depth}>
            {guide.sections.map((s) => (
              <div key={s.title}>
                <h4>{s.title}</h4>
                <ul>
                  {s.lines.map((line) => (
                    <li key={line}>{line}</li>
                  ))}
                </ul>
              </div>
            ))}
          </div>
        ) : null,
      )}
      {section(
        'detail',
        'Chi tiết Dorer và dữ kiện đọc được',
        <div data-testid="sr-detail">
          {headline.facts.length > 0 && <p>{headline.facts.join(' · ')}</p>}
          <p>{headline.summary}</p>
          {details.length > 0 && (
            <dl class="sr-facts" data-testid="sr-facts">
              {details.map((d) => (
                <div key={d.label}>
                  <dt>{d.label}</dt>
                  <dd>{d.text}</dd>
                </div>
              ))}
            </dl>
          )}
          {raw && (
            <details open class="sr-raw">
              <summary>Dòng Dorer gốc dẫn đến kết quả</summary>
              <code>{marked ? <Marked line={raw.line} token={raw.token} /> : raw.line}</code>
            </details>
          )}
          {marked && <p class="sr-muted">Màu đỏ đánh dấu lỗi trong Dorer, không khẳng định linh kiện nào đã hỏng.</p>}
        </div>,
      )}
      {section(
        'evidence',
        'Căn cứ chẩn đoán',
        <>
          {active && (
            <aside class="sr-bench" data-testid="sr-bench">
              <h4>Hướng dẫn tại bàn</h4>
              <div class="sr-card-label">{active.label}</div>
              <OwnerPhoto label={active.label} model={model} large />
              {(() => {
                const lines = benchLines(active.bench);
                if (lines.length > 0) {
                  return lines.map((line, i) => (
                    <p key={i}>
                      <b>{line.label}</b>: {line.label === 'Nếu thay vẫn lỗi' || line.label === 'Lưu ý' ? withRestoreSafety(line.text) : line.text}
                    </p>
                  ));
                }
                return active.scopeRank >= 2 || active.evidenceRank >= 3 ? (
                  <p>Kinh nghiệm/giả thuyết chưa gắn đúng model: thử chức năng không tháo máy trước, rồi chỉ quan sát kết nối, dấu nước/oxy hóa. Chưa thay linh kiện.</p>
                ) : (
                  <p>Quan sát kết nối, dấu nước/oxy hóa; đối chiếu bằng linh kiện tốt tương thích đúng model.</p>
                );
              })()}
            </aside>
          )}
          {live && qplan.status === 'READY' && active && plan.next && (
            <p class="sr-ifnot" data-testid="sr-ifnot">
              <b>➜ NẾU CHƯA HẾT LỖI</b> {withRestoreSafety(plan.next)}
            </p>
          )}
          {shown.length > 0 && plan.groupGuidance.length > 0 && groupBlock(false)}
          {activeIndex > 0 && (
            <div data-testid="sr-tried" class="sr-cards">
              {shown.slice(0, activeIndex).map(listCard)}
            </div>
          )}
          {active && activeIndex < shown.length - 1 && (
            <div data-testid="sr-related" class="sr-cards">
              {shown.slice(activeIndex + 1).map(listCard)}
            </div>
          )}
          {sop && sop.length > 0 && (
            <details data-testid="sr-sop">
              <summary>Quy trình kiểm tra tại bàn</summary>
              <ol>
                {sop.map((step) => (
                  <li key={step}>{step}</li>
                ))}
              </ol>
            </details>
          )}
        </>,
      )}
      {section(
        'history',
        'Lịch sử thao tác của ca này',
        live && session && session.tries.length > 0 ? (
          <div data-testid="sr-history">
            <p>
              Đã thực hiện trong phiên:{' '}
              {session.tries.map((t) => tryHistoryLine(t) + (t.voidedAt !== undefined ? ' (đã hủy)' : '')).join(' → ')}
            </p>
            <div class="sr-buttons">
              <button type="button" disabled={tries.length === 0} onClick={undoLastTry}>
                ↶ Hủy thao tác vừa chọn
              </button>
              <button type="button" disabled={tries.length === 0} onClick={restartProcedure}>
                ⟳ Làm lại quy trình
              </button>
            </div>
          </div>
        ) : (
          <p>Chưa có thao tác nào trong phiên này.</p>
        ),
      )}
    </section>
  );
}
