// The analyse page: the input panel on the left, the result on the right, and in owner
// mode the expert block with the raw evidence under the result. Its state comes from the
// analysis context, the mode and the planner request from the navigation context.
import { useEffect, useMemo } from 'preact/hooks';
import { useTexts } from '../i18n/LanguageContext';
import type { Bilingual } from '../i18n/localization';
import { KnowledgeGate, prefetchKnowledge } from '../knowledge/KnowledgeGate';
import { Disclosure } from '../shell/Disclosure';
import { EmptyResultIcon } from '../shell/icons';
import { useNavigation, useShell } from '../shell/ShellContext';
import { useProgramPresence } from '../shell/useProgramPresence';
import { expertRows, readerStageText, recognitionCompleteness, warningKeys, type AnalysisResult, type DorerInputDraft } from './analysis';
import { useAnalysis, type AnalysisControls } from './AnalysisContext';
import { analysisFailureShown } from './analysisDriver';
import { DorerInputPanel, type InputHost, type InputPanelMode } from './DorerInputPanel';
import { DorerResultView } from './DorerResultView';
import { OcrFindings } from './OcrFindings';
import { holdsSeveralReports } from './severalReports';
import { RecognitionFindings } from './RecognitionFindings';

const TECHNICIAN_INTRO: Bilingual = {
  vi: 'Chọn hoặc thả ảnh Dorer, IPS hay TXT. Phần mềm tự động phân tích tại máy.',
  en: 'Choose or drop a Dorer image, IPS or TXT file. Analysis starts automatically on this computer.',
};
const EXPAND_INPUT: Bilingual = { vi: 'Mở vùng nhập', en: 'Expand input' };
const COLLAPSE_INPUT: Bilingual = { vi: 'Thu gọn vùng nhập', en: 'Collapse input' };
const COLLAPSE_CAPTION: Bilingual = { vi: '« Thu gọn', en: '« Collapse' };

// Every input starts its analysis at once; photo text needs no review here, and there is
// no other log to offer.
const ANALYSE_PAGE_MODE: Omit<InputPanelMode, 'internalQa' | 'ownerPage'> = {
  disabled: false,
  showCurrent: false,
  requireReview: false,
  automatic: true,
};

function inputHostOf({ state, dispatch, analyzeNow, invalidate }: AnalysisControls, severalReports: boolean): InputHost {
  return {
    raw: state.raw,
    onRaw: (raw) => dispatch({ type: 'raw', raw }),
    draft: state.draft,
    onDraft: (draft) => dispatch({ type: 'draft', draft }),
    held: state.held,
    onHeld: (held) => dispatch({ type: 'held', held }),
    busy: state.inputBusy,
    onBusy: (busy) => dispatch({ type: 'busy', busy }),
    onAnalyze: analyzeNow,
    onInvalidate: invalidate,
    current: false,
    onCurrent: () => {},
    severalReports,
  };
}

export function AnalysePage() {
  const t = useTexts();
  const { ownerMode } = useNavigation();
  const shell = useShell();
  const analysis = useAnalysis();
  const { inputCollapsed, result, draft, readerStage, analysisError, analysing } = analysis.state;
  const intro = ownerMode ? t.text('inputHelp') : t.bi(TECHNICIAN_INTRO);
  const collapseTitle = t.bi(inputCollapsed ? EXPAND_INPUT : COLLAPSE_INPUT);
  const collapseCaption = inputCollapsed ? '»' : t.bi(COLLAPSE_CAPTION);
  // The same host and mode while the input stands still, so the input panel is not drawn
  // again at each step of an analysis.
  const { raw, inputBusy, held } = analysis.state;
  const severalReports = result !== null && holdsSeveralReports(result);
  const host = useMemo(
    () => inputHostOf(analysis, severalReports),
    [raw, draft, held, inputBusy, severalReports, analysis.dispatch, analysis.analyzeNow, analysis.invalidate],
  );
  const mode = useMemo(() => ({ ...ANALYSE_PAGE_MODE, internalQa: ownerMode, ownerPage: ownerMode }), [ownerMode]);
  // A line that says why nothing was read follows the program, as the footer does.
  const presence = useProgramPresence();
  const analysisFailure = analysisFailureShown(analysisError, presence);
  // After the page stands, the datasets are fetched for the first result.
  useEffect(prefetchKnowledge, []);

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
              onClick={() => analysis.dispatch({ type: 'toggleInput' })}
            >
              {collapseCaption}
            </button>
          </div>
          <div class="input-body" hidden={inputCollapsed}>
            <DorerInputPanel host={host} mode={mode} />
            {readerStage !== '' && (
              <p class="reader-stage" data-testid="auto-reader-stage" role="status">
                {readerStageText(readerStage, t.lang, result)}
              </p>
            )}
            {analysisFailure && (
              <div class="analysis-error">
                {analysisFailure.line !== null && <p role="alert">{t.text(analysisFailure.line)}</p>}
                {analysisFailure.retry && (
                  <button type="button" class="ghost-button" data-testid="analysis-retry" onClick={analysis.analyzeNow}>
                    {t.phrase('Retry', 'Thử lại')}
                  </button>
                )}
              </div>
            )}
            <div class="input-actions">
              <button
                type="button"
                class="ghost-button"
                disabled={analysing || analysis.state.inputBusy}
                onClick={() => shell.dispatch({ type: 'openDialog', dialog: 'clear' })}
              >
                {t.text('clear')}
              </button>
            </div>
          </div>
        </section>
        <section class="panel result-section" aria-live="polite" aria-busy={analysing}>
          <div class="panel-head">
            <h2>{t.text('result')}</h2>
          </div>
          <p class="muted result-note">{t.text('resultNote')}</p>
          {result ? (
            <>
              <KnowledgeGate>
                <DorerResultView parsed={result} ocrImages={draft.ocr} image={draft.method === 'IMAGE'} />
              </KnowledgeGate>
              {/* Of a text of several reports the result's one line is all there is to say. */}
              {ownerMode && !severalReports && <ExpertBlock result={result} draft={draft} />}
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

// "Expert ·" and the word for details, unless the language says the same word twice (in
// Vietnamese both read "Chi tiết"): then the word alone.
export function expertCaption(expert: string, details: string): string {
  return expert.replace(/\s*·\s*$/u, '') === details ? details : `${expert} ${details}`;
}

function ExpertBlock({ result, draft }: ExpertBlockProps) {
  const t = useTexts();
  return (
    <Disclosure class="expert-block" testId="read-expert" summary={expertCaption(t.phrase('Expert ·'), t.text('details'))}>
      <ExpertDetails result={result} draft={draft} />
    </Disclosure>
  );
}

function ExpertDetails({ result, draft }: ExpertBlockProps) {
  const t = useTexts();
  const image = draft.method === 'IMAGE';
  const observation = result.ocr_observation;
  const warnings = warningKeys(result);
  const dorerString = typeof result.dorer_string === 'string' ? result.dorer_string : '';
  return (
    <>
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
    </>
  );
}
