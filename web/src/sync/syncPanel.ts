// The sync settings panel's texts and small rules: times since an event, the status rows,
// which consent choice may be saved, and the panel's notice.
import type { Bilingual } from '../i18n/localization';
import { familyText } from '../knowledge/familyNames';
import type { SyncStatus } from './caseSyncClient';

export const SCOPES = ['DIAG', 'OUTCOME', 'PERF'] as const;

export const SyncScopeTexts: Readonly<Record<(typeof SCOPES)[number], { en: [string, string]; vi: [string, string] }>> = {
  DIAG: {
    en: ['Diagnosis data', 'Model, iOS, error family/codes, what Velkora suggested and the steps you checked. The Dorer log itself is never sent.'],
    vi: ['Dữ liệu chẩn đoán', 'Model, iOS, nhóm/mã lỗi, gợi ý của Velkora và các bước đã kiểm tra. Không gửi nội dung Dorer Log.'],
  },
  OUTCOME: {
    en: ['Repair results you report', 'Fixed / still faulty, the part you replaced, whether the suggestion was right.'],
    vi: ['Kết quả sửa chữa anh/chị tự báo', 'Đã sửa / còn lỗi, linh kiện đã thay, gợi ý đúng hay sai.'],
  },
  PERF: {
    en: ['Software errors', 'OCR / reading errors and app error codes, to fix bugs faster.'],
    vi: ['Lỗi phần mềm', 'Lỗi đọc ảnh/OCR và mã lỗi phần mềm, để sửa lỗi nhanh hơn.'],
  },
};

// What sharing does and does not do, said before any box is ticked.
export const SHARING_NOTICE: Readonly<Record<'en' | 'vi', readonly string[]>> = {
  en: [
    'Sharing technical data is off unless you turn it on here.',
    'When it is on, the program sends in the background, without asking for each case: the phone model, the iOS version, the error codes it recognised, what it suggested, the checks you recorded and the repair result you chose.',
    'It never sends the panic log text, photos, report files, IMEI, serial number, UDID, or customers’ names and phone numbers.',
    'Identifiers are removed, but the data is linked to a random identifier of this installation, so it is not fully anonymous.',
    'Turning an item off deletes its data that is still waiting to be sent.',
    'Diagnosis always works in full, also offline.',
  ],
  vi: [
    'Chia sẻ dữ liệu kỹ thuật chỉ chạy khi anh/chị bật ở đây.',
    'Khi bật, phần mềm tự gửi ngầm, không hỏi lại từng ca: model máy, phiên bản iOS, mã lỗi nhận diện được, gợi ý của phần mềm, các bước đã kiểm tra và kết quả sửa chữa anh/chị chọn.',
    'Không bao giờ gửi nội dung Dorer Log, ảnh, file báo cáo, IMEI, số Serial, UDID, tên hay số điện thoại khách hàng.',
    'Thông tin định danh được xóa, nhưng dữ liệu gắn với một mã ngẫu nhiên của bản cài này nên không ẩn danh hoàn toàn.',
    'Tắt một mục sẽ xóa dữ liệu của mục đó đang chờ gửi.',
    'Chẩn đoán luôn hoạt động đầy đủ, kể cả khi không có mạng.',
  ],
};

const roundHalfUp = (x: number) => Math.floor(x + 0.5);

export function relativeTimeText(t: unknown, vi: boolean, nowMs: number = Date.now()): string {
  if (typeof t !== 'number' || !Number.isFinite(t) || t === 0) return vi ? 'chưa' : 'never';
  const d = Math.max(0, roundHalfUp(nowMs / 1000 - t));
  if (d < 90) return vi ? 'vừa xong' : 'just now';
  if (d < 5400) return `${roundHalfUp(d / 60)}${vi ? ' phút trước' : ' min ago'}`;
  if (d < 129_600) return `${roundHalfUp(d / 3600)}${vi ? ' giờ trước' : ' h ago'}`;
  return `${roundHalfUp(d / 86_400)}${vi ? ' ngày trước' : ' days ago'}`;
}

const num = (value: unknown): number => (typeof value === 'number' && Number.isFinite(value) ? value : 0);
const scopesOf = (status: SyncStatus | null): string[] => (Array.isArray(status?.scopes) ? status.scopes.filter((s): s is string => typeof s === 'string') : []);

export function shownScopes(unsaved: readonly string[] | null, status: SyncStatus | null): string[] {
  return unsaved ? [...unsaved] : scopesOf(status);
}

export function toggledScopes(shown: readonly string[], scope: string, on: boolean): string[] {
  return on ? (shown.includes(scope) ? [...shown] : [...shown, scope]) : shown.filter((s) => s !== scope);
}

// A choice is saved only when it differs as a set: a mere change of order is no change.
export function canSaveChoice(unsaved: readonly string[] | null, status: SyncStatus | null): boolean {
  if (!unsaved) return false;
  return [...unsaved].sort().join(',') !== scopesOf(status).sort().join(',');
}

export interface StatusRow {
  label: string;
  value: string;
}

export function statusRows(status: SyncStatus, vi: boolean, nowMs: number = Date.now()): StatusRow[] {
  const t = (en: string, viText: string) => (vi ? viText : en);
  const pending = num(status.pending);
  const rows: StatusRow[] = [
    {
      label: t('Waiting to send', 'Đang chờ gửi'),
      value: `${pending}${pending !== 0 ? ` (${Math.ceil(num(status.pending_bytes) / 1024)} KB)` : ''}${status.queue_warn === true ? ' ⚠' : ''}`,
    },
    {
      label: t('Last sent', 'Gửi gần nhất'),
      value: `${relativeTimeText(status.last_ok, vi, nowMs)}${num(status.sent_total) !== 0 ? ` · ${num(status.sent_total)}` : ''}`,
    },
  ];
  const error = status.last_error;
  if (typeof error === 'string' && error !== '') {
    const retrying = num(status.next_at) !== 0 && num(status.next_at) * 1000 > nowMs;
    rows.push({
      label: t('Status', 'Trạng thái'),
      value: `${error === 'SYNC_NETWORK' ? t('no connection', 'chưa có mạng') : error}${retrying ? t(' — retrying automatically', ' — sẽ tự thử lại') : ''}`,
    });
  }
  const rejected = num(status.rejected_total);
  if (rejected !== 0) {
    const last = status.last_reject;
    rows.push({ label: t('Refused by server', 'Máy chủ từ chối'), value: `${rejected}${typeof last === 'string' && last !== '' ? ` (${last})` : ''}` });
  }
  return rows;
}

// What deleting the shared data achieved: only a server that was asked deleted anything.
// The panel's messages come in both languages: one still standing when the language changes
// is said again in the new one.
export function deleteConfirmation(reply: unknown): Bilingual {
  const contacted = typeof reply === 'object' && reply !== null && (reply as { server_contacted?: unknown }).server_contacted === true;
  if (contacted) return { en: 'Deleted on the server. Sharing is off.', vi: 'Đã xóa trên máy chủ và tắt chia sẻ.' };
  return {
    en: 'Sharing is off and the data waiting on this PC was cleared; the server was not contacted.',
    vi: 'Đã tắt chia sẻ và xóa dữ liệu chờ gửi trên máy này; máy chủ không được liên hệ.',
  };
}

export function pendingViewOf(reply: unknown): { text: string; message: Bilingual } {
  const list = Array.isArray(reply) ? reply : [];
  if (list.length === 0) return { text: '', message: { en: 'Nothing is waiting to be sent.', vi: 'Không có dữ liệu nào đang chờ gửi.' } };
  return { text: JSON.stringify(list, null, 2), message: { en: `${list.length} item(s) waiting.`, vi: `${list.length} mục đang chờ gửi.` } };
}

export const journalListOf = (reply: unknown): unknown[] => (Array.isArray(reply) ? reply : []);

type Fields = Readonly<Record<string, unknown>>;
const fieldsOf = (value: unknown): Fields => (typeof value === 'object' && value !== null && !Array.isArray(value) ? (value as Fields) : {});
const textIn = (value: unknown): string => (typeof value === 'string' ? value : '');

export interface RecentCase {
  caseId: string;
  // The day the case was first recorded, as a calendar date of this computer.
  when: string;
  model: string;
  family: string;
  data: Fields;
}

export const RECENT_CASES_SHOWN = 20;

// The recent cases the panel lists: the first twenty of the journal list, in its order
// (newest first). The panel's own texts are English outside Vietnamese, so its dates are
// written as in the United States there, whatever the computer's own locale, and a family
// is named as the result page names it in the panel's language: the panel reads in one
// language, and a technician reads no family code.
export function recentCases(list: readonly unknown[], vi: boolean): RecentCase[] {
  return list.slice(0, RECENT_CASES_SHOWN).map((item) => {
    const entry = fieldsOf(item);
    const data = fieldsOf(entry.data);
    const created = typeof entry.created_at === 'number' && Number.isFinite(entry.created_at) ? new Date(entry.created_at * 1000) : null;
    return {
      caseId: textIn(entry.case_id),
      when: created ? created.toLocaleDateString(vi ? 'vi-VN' : 'en-US', { year: 'numeric', month: '2-digit', day: '2-digit' }) : '',
      model: textIn(data.model),
      family: textIn(data.family).trim() === '' ? '' : familyText(vi ? 'vi' : 'en', data.family),
      data,
    };
  });
}
