// Where the resolved model came from, as the technician's result says it, and whether the
// picker is offered.
import { contentLanguage } from '../i18n/localization';
import { isCandidateSource, MODEL_LIST, type ModelCandidate, type ModelResolution } from '../knowledge/models';

export type ModelBadge = { tone: 'info'; text: string } | { tone: 'warning'; note: string; text: string };

const DISAGREEMENTS = new Set(['TECHNICIAN_BOARD_DISAGREE', 'TECHNICIAN_PRODUCT_DISAGREE', 'BOARD_CODES_DISAGREE', 'MODEL_CANDIDATE_BOARD_DISAGREE', 'MODEL_CONFLICT']);

function candidateText(candidate: ModelCandidate, vi: boolean): string {
  const name = candidate.name || candidate.identifier;
  if (candidate.source === 'BOARD_CODE') return `${name} (board ${candidate.board_code ?? ''} ${vi ? 'trong Dorer này' : 'in this panic'})`;
  if (candidate.source === 'PARSED') return `${name} ${vi ? '(Product trong Dorer này)' : '(product field in this panic)'}`;
  return `${name} ${vi ? '(đã chọn trước đó)' : '(selected earlier)'}`;
}

export function modelBadge(resolution: ModelResolution, lang: string): ModelBadge | null {
  const vi = contentLanguage(lang) === 'vi';
  if (resolution.source === 'BOARD_CODE') {
    const code = resolution.board_code ?? '';
    return { tone: 'info', text: vi ? `Model suy từ mã board ${code} trong Dorer` : `Model derived from board code ${code} in the panic` };
  }
  if (isCandidateSource(resolution.source)) {
    // The road the model came by: a photo, or the text itself.
    const raw = resolution.candidate_raw ? ` ("${resolution.candidate_raw}")` : '';
    const photo = resolution.source === 'OCR_CANDIDATE';
    const road = vi ? (photo ? 'ảnh' : 'văn bản') : photo ? 'the image' : 'the text';
    return {
      tone: 'info',
      text: vi ? `Model đọc từ ${road}${raw}, cần xác nhận — chọn lại bên dưới nếu khác` : `Model read from ${road}${raw}, please confirm — change below if different`,
    };
  }
  if (resolution.note && DISAGREEMENTS.has(resolution.note)) {
    const listed = resolution.candidates.map((candidate) => candidateText(candidate, vi)).join(' / ');
    const head = vi ? 'Dữ kiện model mâu thuẫn' : 'Model evidence disagrees';
    const tail = vi ? ' — chọn model đúng để xác nhận trước khi chẩn đoán.' : ' — select the correct model to confirm before diagnosis.';
    return { tone: 'warning', note: resolution.note, text: `${head}${listed ? `: ${listed}` : ''}${tail}` };
  }
  if (resolution.source === 'TECHNICIAN_SUPPLIED') return { tone: 'info', text: vi ? 'Model do kỹ thuật viên chọn' : 'Model selected by the technician' };
  return null;
}

export function offersModelPicker(resolution: ModelResolution): boolean {
  return !resolution.identifier || resolution.source === 'TECHNICIAN_SUPPLIED' || isCandidateSource(resolution.source);
}

// Newest models first.
export function pickerModels(): Array<{ identifier: string; label: string }> {
  return [...MODEL_LIST].reverse().map((row) => ({ identifier: row.identifier, label: `${row.name} (${row.identifier})` }));
}
