// The report file: the current input with its provenance, the last analysis, the bridge
// note as it is being edited and the local repair notes, in one JSON document.
import type { LocalRepairNote } from '../shell/ownerRecords';
import type { BridgeTexts } from '../shell/unsavedWork';
import type { AnalysisState } from './analysisState';
import { downloadText } from './download';

export const REPORT_FILE_NAME = 'Velkora-Dorer-report.json';

export interface ReportExport {
  product: 'Velkora Tessaro';
  schemaVersion: 1;
  exportedAt: string;
  interfaceLanguage: string;
  originalFilename: string | null;
  inputProvenance: {
    method: string;
    ocr: readonly unknown[];
    original_text: string;
    corrected_text: string;
    reviewed: boolean;
    source_type: 'USER_INTERPRETATION' | 'RAW_DORER_LOG';
  };
  parsed: unknown;
  bridge: { signal: string; note: string; verification: 'UNVERIFIED' };
  feedback: readonly LocalRepairNote[];
  repairVerification: 'NOT_VERIFIED';
}

export interface ReportSources {
  now: Date;
  lang: string;
  analysis: Pick<AnalysisState, 'raw' | 'sourceFileName' | 'draft' | 'result'>;
  bridge: BridgeTexts;
  feedback: readonly LocalRepairNote[];
}

// Keys in the file's fixed order.
export function buildReportExport({ now, lang, analysis, bridge, feedback }: ReportSources): ReportExport {
  const { draft } = analysis;
  return {
    product: 'Velkora Tessaro',
    schemaVersion: 1,
    exportedAt: now.toISOString(),
    interfaceLanguage: lang,
    originalFilename: analysis.sourceFileName,
    inputProvenance: {
      method: draft.method,
      ocr: draft.ocr,
      original_text: draft.original_text,
      corrected_text: analysis.raw,
      reviewed: draft.reviewed,
      source_type: draft.method === 'IMAGE' ? 'USER_INTERPRETATION' : 'RAW_DORER_LOG',
    },
    parsed: analysis.result,
    bridge: { signal: bridge.signal, note: bridge.note, verification: 'UNVERIFIED' },
    feedback,
    repairVerification: 'NOT_VERIFIED',
  };
}

// Offers a JSON document as "Velkora-Dorer-report.json" (the owner workspace's knowledge
// export uses the same file name).
export function downloadJson(value: unknown): void {
  downloadText(REPORT_FILE_NAME, 'application/json;charset=utf-8', JSON.stringify(value, null, 2));
}
