// The report file of the owner's reports page: the current input with its provenance, the
// last analysis, the bridge texts as edited and the local repair notes, in one JSON file
// whose members come in a fixed order. No repair is ever marked verified in it.
import type { AnalysisResult, DorerInputDraft } from '../reading/analysis';
import { downloadText } from '../reading/download';
import type { BridgeTexts } from './unsavedWork';
import { bridgeNoteOf, type BridgeNote, type LocalRepairNote } from './ownerRecords';

export const REPORT_FILE_NAME = 'Velkora-Dorer-report.json';
const JSON_FILE_TYPE = 'application/json;charset=utf-8';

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
  parsed: AnalysisResult | null;
  bridge: BridgeNote;
  feedback: readonly LocalRepairNote[];
  repairVerification: 'NOT_VERIFIED';
}

export interface ReportInput {
  lang: string;
  raw: string;
  sourceFileName: string | null;
  draft: DorerInputDraft;
  result: AnalysisResult | null;
  bridge: BridgeTexts;
  notes: readonly LocalRepairNote[];
}

export function buildReportExport(input: ReportInput, now: Date): ReportExport {
  return {
    product: 'Velkora Tessaro',
    schemaVersion: 1,
    exportedAt: now.toISOString(),
    interfaceLanguage: input.lang,
    originalFilename: input.sourceFileName ?? null,
    inputProvenance: {
      method: input.draft.method,
      ocr: input.draft.ocr,
      original_text: input.draft.original_text,
      corrected_text: input.raw,
      reviewed: input.draft.reviewed,
      // A photo's text is what OCR read, not the report itself.
      source_type: input.draft.method === 'IMAGE' ? 'USER_INTERPRETATION' : 'RAW_DORER_LOG',
    },
    parsed: input.result ?? null,
    bridge: bridgeNoteOf(input.bridge),
    feedback: input.notes,
    repairVerification: 'NOT_VERIFIED',
  };
}

// Offers `value` as a download of an indented JSON file.
export function downloadJson(value: unknown, fileName: string = REPORT_FILE_NAME): void {
  downloadText(fileName, JSON_FILE_TYPE, JSON.stringify(value, null, 2));
}
