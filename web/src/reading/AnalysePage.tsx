// The analyse page: the input panel on the left, the result on the right, and in owner
// mode the expert block with the raw evidence under the result.
import { text, translatePhrase } from '../i18n/localization';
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
  lang: string;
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
  analysisError: string | null;
  readerStage: ReaderStage;
  onAnalyze: () => void;
  onInvalidate: () => void;
  onClear: () => void;
  onPlanner: () => void;
}

function isVietnamese(lang: string): boolean {
  return lang === 'vi';
}

export function AnalysePage(props: AnalysePageProps) {
  const { lang, ownerMode, inputCollapsed, result } = props;
  const vi = isVietnamese(lang);
  const intro = ownerMode
    ? text(lang, 'inputHelp')
    : vi
      ? 'Chọn hoặc thả ảnh Dorer, IPS hay TXT. Phần mềm tự động phân tích tại máy.'
      : 'Choose or drop a Dorer image, IPS or TXT file. Analysis starts automatically on this computer.';
  const collapseTitle = inputCollapsed ? (vi ? 'Mở vùng nhập' : 'Expand input') : vi ? 'Thu gọn vùng nhập' : 'Collapse input';
  const collapseCaption = inputCollapsed ? '»' : vi ? '« Thu gọn' : '« Collapse';

  return (
    <section class="analyze-page">
      <p class="page-intro">{intro}</p>
      <div class={`analysis-grid sr-analyze${inputCollapsed ? ' sr-input-collapsed' : ''}`}>
        <section class="panel input-section" aria-labelledby="input-title">
          <div class="panel-head">
            <h2 id="input-title">{text(lang, 'inputTitle')}</h2>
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
              lang={lang}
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
                {readerStageText(props.readerStage, lang)}
              </p>
            )}
            {props.analysisError && (
              <div class="analysis-error">
                <p role="alert">{text(lang, props.analysisError)}</p>
                <button type="button" class="ghost-button" onClick={props.onAnalyze}>
                  {translatePhrase('Retry', 'Thử lại')}
                </button>
              </div>
            )}
            <div class="input-actions">
              <button type="button" class="ghost-button" disabled={props.analysing || props.inputBusy} onClick={props.onClear}>
                {text(lang, 'clear')}
              </button>
            </div>
          </div>
        </section>
        <section class="panel result-section" aria-live="polite" aria-busy={props.analysing}>
          <div class="panel-head">
            <h2>{text(lang, 'result')}</h2>
          </div>
          <p class="muted result-note">{text(lang, 'resultNote')}</p>
          {result ? (
            <>
              <DorerResultView
                internalQa={ownerMode}
                parsed={result}
                lang={lang}
                ocrImages={props.draft.ocr}
                image={props.draft.method === 'IMAGE'}
                onPlanner={props.onPlanner}
              />
              {ownerMode && <ExpertBlock lang={lang} result={result} draft={props.draft} />}
            </>
          ) : (
            <div class="empty-state">
              <EmptyResultIcon />
              <p>{text(lang, 'empty')}</p>
            </div>
          )}
        </section>
      </div>
    </section>
  );
}

interface ExpertBlockProps {
  lang: string;
  result: AnalysisResult;
  draft: DorerInputDraft;
}

function ExpertBlock({ lang, result, draft }: ExpertBlockProps) {
  const image = draft.method === 'IMAGE';
  const observation = result.ocr_observation;
  const warnings = warningKeys(result);
  const dorerString = typeof result.dorer_string === 'string' ? result.dorer_string : '';
  return (
    <details class="expert-block" data-testid="read-expert">
      <summary>
        {translatePhrase('Expert ·')} {text(lang, 'details')}
      </summary>
      {observation != null ? (
        <OcrFindings value={observation} lang={lang} />
      ) : (
        <RecognitionFindings value={result.recognition} lang={lang} completeness={recognitionCompleteness(result)} />
      )}
      <dl class="expert-rows">
        {expertRows(result, draft.method, lang).map((row) => (
          <div key={row.key} class="expert-row">
            <dt>{text(lang, row.key)}</dt>
            <dd>{row.value}</dd>
          </div>
        ))}
      </dl>
      {warnings.length > 0 && (
        <div class="warning-box">
          <h3>{text(lang, 'warnings')}</h3>
          <ul>
            {warnings.map((key, index) => (
              <li key={index}>{text(lang, key)}</li>
            ))}
          </ul>
        </div>
      )}
      <h3>{text(lang, image ? 'ocr.excerpt' : 'dorerString')}</h3>
      <p class="muted">{text(lang, image ? 'ocr.excerptNote' : 'rawEvidence')}</p>
      {dorerString ? (
        <pre class="evidence-text" data-testid="dorer-evidence">
          {dorerString}
        </pre>
      ) : (
        <p class="muted">{text(lang, 'evidenceUnavailable')}</p>
      )}
    </details>
  );
}
