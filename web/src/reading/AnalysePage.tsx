// The analyse page: the input panel on the left, the result on the right, and in owner
// mode the expert block with the raw evidence under the result.
import { useTexts } from '../i18n/LanguageContext';
import type { Bilingual, TextKey } from '../i18n/localization';
import { DorerInputPanel } from './DorerInputPanel';
import { DorerResultView } from './DorerResultView';
import { OcrFindings } from './OcrFindings';
import { RecognitionFindings } from './RecognitionFindings';
import {
  expertRows,
  readerStageText,
  recognitionCompleteness,
  warningKeys,
  type AnalysisResult,
  type DorerInputDraft,
  type ReaderStage,
} from './analysis';
import { EmptyResultIcon } from '../shell/icons';

export interface AnalysePageProps {
  ownerMode: boolean;
  inputCollapsed: boolean;
  onToggleInput: () => void;
  raw: string;
  onRaw: (raw: string) => void;
  draft: DorerInputDraft;
  onDraft: (draft: DorerInputDraft) => void;
  inputBusy: boolean;
  onBusy: (busy: boolean) => void;
  result: AnalysisResult | null;
  analysing: boolean;
  analysisError: TextKey | null;
  readerStage: ReaderStage;
  onAnalyze: () => void;
  onInvalidate: () => void;
  onClear: () => void;
  onPlanner: () => void;
}

const TECHNICIAN_INTRO: Bilingual = {
  vi: 'Chọn hoặc thả ảnh Dorer, IPS hay TXT. Phần mềm tự động phân tích tại máy.',
  en: 'Choose or drop a Dorer image, IPS or TXT file. Analysis starts automatically on this computer.',
};
const EXPAND_INPUT: Bilingual = { vi: 'Mở vùng nhập', en: 'Expand input' };
const COLLAPSE_INPUT: Bilingual = { vi: 'Thu gọn vùng nhập', en: 'Collapse input' };
const COLLAPSE_CAPTION: Bilingual = { vi: '« Thu gọn', en: '« Collapse' };

export function AnalysePage(props: AnalysePageProps) {
  const { ownerMode, inputCollapsed, result } = props;
  const t = useTexts();
  const intro = ownerMode ? t.text('inputHelp') : t.bi(TECHNICIAN_INTRO);
  const collapseTitle = t.bi(inputCollapsed ? EXPAND_INPUT : COLLAPSE_INPUT);
  const collapseCaption = inputCollapsed ? '»' : t.bi(COLLAPSE_CAPTION);

  return (
    <section class="analyze-page">
      <p class="page-intro">{intro}</p>
      <div class={`analysis-grid sr-analyze${inputCollapsed ? ' sr-input-collapsed' : ''}`}>
        <section class="panel input-section" aria-labelledby="input-title">
          <div class="panel-head">
            <h2 id="input-title">{t.text('inputTitle')}</h2>
            <button
              type="button"
              class="ghost-button collapse-button"
              data-testid="input-collapse"
              title={collapseTitle}
              aria-expanded={!inputCollapsed}
              onClick={props.onToggleInput}
            >
              {collapseCaption}
            </button>
          </div>
          <div class="input-body" hidden={inputCollapsed}>
            <DorerInputPanel
              raw={props.raw}
              onRaw={props.onRaw}
              draft={props.draft}
              onDraft={props.onDraft}
              disabled={false}
              busy={props.inputBusy}
              onBusy={props.onBusy}
              onAnalyze={props.onAnalyze}
              onCurrent={() => {}}
              current={false}
              showCurrent={false}
              requireReview={false}
              automatic={true}
              onInvalidate={props.onInvalidate}
              internalQa={ownerMode}
            />
            {props.readerStage !== '' && (
              <p class="reader-stage" data-testid="auto-reader-stage" role="status">
                {readerStageText(props.readerStage, t.lang)}
              </p>
            )}
            {props.analysisError && (
              <div class="analysis-error">
                <p role="alert">{t.text(props.analysisError)}</p>
                <button type="button" class="ghost-button" onClick={props.onAnalyze}>
                  {t.phrase('Retry', 'Thử lại')}
                </button>
              </div>
            )}
            <div class="input-actions">
              <button type="button" class="ghost-button" disabled={props.analysing || props.inputBusy} onClick={props.onClear}>
                {t.text('clear')}
              </button>
            </div>
          </div>
        </section>
        <section class="panel result-section" aria-live="polite" aria-busy={props.analysing}>
          <div class="panel-head">
            <h2>{t.text('result')}</h2>
          </div>
          <p class="muted result-note">{t.text('resultNote')}</p>
          {result ? (
            <>
              <DorerResultView
                internalQa={ownerMode}
                parsed={result}
                ocrImages={props.draft.ocr}
                image={props.draft.method === 'IMAGE'}
                onPlanner={props.onPlanner}
              />
              {ownerMode && <ExpertBlock result={result} draft={props.draft} />}
            </>
          ) : (
            <div class="empty-state">
              <EmptyResultIcon />
              <p>{t.text('empty')}</p>
            </div>
          )}
        </section>
      </div>
    </section>
  );
}

interface ExpertBlockProps {
  result: AnalysisResult;
  draft: DorerInputDraft;
}

function ExpertBlock({ result, draft }: ExpertBlockProps) {
  const t = useTexts();
  const image = draft.method === 'IMAGE';
  const observation = result.ocr_observation;
  const warnings = warningKeys(result);
  const dorerString = typeof result.dorer_string === 'string' ? result.dorer_string : '';
  return (
    <details class="expert-block" data-testid="read-expert">
      <summary>
        {t.phrase('Expert ·')} {t.text('details')}
      </summary>
      {observation != null ? (
        <OcrFindings value={observation} />
      ) : (
        <RecognitionFindings value={result.recognition} completeness={recognitionCompleteness(result)} />
      )}
      <dl class="expert-rows">
        {expertRows(result, draft.method, t.lang).map((row) => (
          <div key={row.key} class="expert-row">
            <dt>{t.text(row.key)}</dt>
            <dd>{row.value}</dd>
          </div>
        ))}
      </dl>
      {warnings.length > 0 && (
        <div class="warning-box">
          <h3>{t.text('warnings')}</h3>
          <ul>
            {warnings.map((key, index) => (
              <li key={index}>{t.text(key)}</li>
            ))}
          </ul>
        </div>
      )}
      <h3>{t.text(image ? 'ocr.excerpt' : 'dorerString')}</h3>
      <p class="muted">{t.text(image ? 'ocr.excerptNote' : 'rawEvidence')}</p>
      {dorerString ? (
        <pre class="evidence-text" data-testid="dorer-evidence">
          {dorerString}
        </pre>
      ) : (
        <p class="muted">{t.text('evidenceUnavailable')}</p>
      )}
    </details>
  );
}
