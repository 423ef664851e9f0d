// The quick fix's words for what the technician recorded, and the anonymous feedback file
// the technician may export: the steps tried and their results, named by the phone's
// model, board and iOS version only. No panic text, panic key or time of day goes in.
import { downloadText } from '../reading/download';
import { activeTries, type LiveRepairContext, type RepairSession, type SessionTry } from './repairSession';

export const CONTEXT_KEY_LABELS: Readonly<Record<string, string>> = {
  trigger: 'Hoàn cảnh restart',
  history: 'Lịch sử sửa chữa',
  'dri012.screen_replaced': 'Đã thay màn hình',
  'dri014.liquid_or_screen': 'Từng vào nước / sửa màn hình',
};

export const CONTEXT_VALUE_LABELS: Readonly<Record<string, string>> = {
  YES: 'Có',
  NO: 'Không',
  UNKNOWN: 'Không rõ',
  CHARGING: 'Khi cắm sạc',
  USE: 'Khi mở khoá / đang dùng',
  IDLE: 'Khi để yên / chờ',
  FRONT: 'Vừa thay màn hình / cụm phía trước',
  BACK: 'Vừa thay pin, vỏ, kính lưng hoặc cáp sạc',
  LIQUID: 'Từng vào nước hoặc bị rơi',
  NONE: 'Chưa sửa gì / không rõ',
};

export const HISTORY_RESULT_LABELS: Readonly<Record<string, string>> = {
  FIXED: 'báo hết lỗi',
  STILL_FAILING: 'vẫn lỗi',
  CHECKED_OK: 'bình thường',
  ABNORMAL: 'có bất thường',
  NORMAL: 'không thấy bất thường',
  SKIPPED: 'chưa làm được',
  VERIFIED_STABLE: 'xác nhận ổn định',
  RECURRED: 'restart lại',
};

export const HISTORY_QUALITY_LABELS: Readonly<Record<string, string>> = {
  VERIFIED_GOOD: 'linh kiện đã kiểm chứng',
  UNVERIFIED: 'linh kiện chưa kiểm chứng',
  ORIGINAL_RESEATED: 'linh kiện gốc gắn lại',
};

// Own keys only: a key such as "constructor" is shown as it stands, not as a function.
function labelIn(table: Readonly<Record<string, string>>, key: string): string | undefined {
  return Object.hasOwn(table, key) ? table[key] : undefined;
}

export const contextKeyLabel = (key: string): string => labelIn(CONTEXT_KEY_LABELS, key) ?? key;
export const contextValueLabel = (value: string): string => labelIn(CONTEXT_VALUE_LABELS, value) ?? value;

// One line of the session history, shared by the quick-fix page and the inspection card.
export function tryHistoryLine(entry: SessionTry): string {
  const head = entry.kind === 'verify' ? 'Theo dõi' : entry.label;
  const quality = typeof entry.quality === 'string' ? labelIn(HISTORY_QUALITY_LABELS, entry.quality) : undefined;
  return `${head} — ${labelIn(HISTORY_RESULT_LABELS, entry.result) ?? entry.result}${quality ? ` (${quality})` : ''}`;
}

export interface QuickFixFeedback {
  schema: 'VKR-QUICKFIX-FEEDBACK/1';
  exported_at: string;
  session_token: string | null;
  model: string | null;
  board: string | null;
  ios: string | null;
  signal: { title: string | null; value: string | null };
  panics: number;
  context: { key: string; value: string }[];
  actions: { action: string | null; kind: string | null; part: string; result: string; part_quality: string | null; voided: boolean }[];
  consent: 'TECHNICIAN_EXPORTED_LOCALLY';
  raw_log_included: false;
}

export const QUICK_FIX_FEEDBACK_FILE = 'VKR-sua-nhanh-phan-hoi.json';

const textOrNull = (value: unknown): string | null => (typeof value === 'string' && value !== '' ? value : null);

// "RS-<time>-<n>" becomes "S<n>": the counter says which session of the page it was,
// the creation time would date the repair.
export function sessionToken(session: RepairSession | null): string | null {
  if (!session) return null;
  return session.id.replace(/^RS-[0-9a-z]*-/, 'S');
}

export function buildQuickFixFeedback(context: LiveRepairContext | null, session: RepairSession | null, now: Date = new Date()): QuickFixFeedback {
  const alert = typeof context?.alert === 'object' && context.alert !== null ? (context.alert as Record<string, unknown>) : {};
  return {
    schema: 'VKR-QUICKFIX-FEEDBACK/1',
    exported_at: now.toISOString().slice(0, 10),
    session_token: sessionToken(session),
    model: textOrNull(context?.model),
    board: textOrNull(context?.board),
    ios: textOrNull(context?.ios),
    signal: { title: textOrNull(alert.title), value: textOrNull(alert.value) },
    panics: session ? session.panics.length : 0,
    context: (session?.context ?? []).map(({ key, value }) => ({ key, value })),
    actions: (session?.tries ?? []).map((entry) => ({
      action: textOrNull(entry.actionId),
      kind: textOrNull(entry.kind),
      part: entry.label,
      result: entry.result,
      part_quality: textOrNull(entry.quality),
      voided: entry.voidedAt !== undefined,
    })),
    consent: 'TECHNICIAN_EXPORTED_LOCALLY',
    raw_log_included: false,
  };
}

export function exportQuickFixFeedback(context: LiveRepairContext | null, session: RepairSession | null): void {
  try {
    const text = JSON.stringify(buildQuickFixFeedback(context, session), null, 2);
    downloadText(QUICK_FIX_FEEDBACK_FILE, 'application/json;charset=utf-8', text);
  } catch {
    // The export is a courtesy; a web view that cannot download leaves the session as it is.
  }
}

export const hasActiveTries = (session: RepairSession | null): boolean => activeTries(session).length > 0;
