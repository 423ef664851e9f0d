// The owner's workspace over the board atlas for four pages: the batch comparison of
// several logs, the guided measurement, the research registry and the atlas authoring
// pane. It holds the atlas inventory and the shared notices; the pages only hide and show
// its panes, so what was loaded or analysed survives a change of page.
import { useEffect, useRef, useState } from 'preact/hooks';
import { isDesktopShell, prototypeDispatch, prototypeDispatchWithBase64 } from '../../bridge';
import { useTexts } from '../../i18n/LanguageContext';
import { iosVersionText } from '../../knowledge/values';
import { DeviceCard } from '../../reading/DeviceCard';
import { downloadText } from '../../reading/download';
import { objectOf, textOf, textsOf, type Fields } from '../../reading/replyFields';
import { useNavigation } from '../../shell/ShellContext';
import { GuidedMeasurementView } from '../guided/GuidedMeasurementView';
import { ResearchRegistryView } from '../research/ResearchRegistryView';
import { AtlasPane } from './AtlasPane';
import {
  addFiles,
  addPaste,
  DEFAULT_PASTE_NAME,
  emptyInventory,
  errorText,
  EXPORT_FILE,
  exportObject,
  failureCode,
  firstObservationSha,
  PageFailure,
  pText,
  recordsOf,
  selectedArtifact,
  shownOrUnknown,
  type BatchInput,
} from './knowledgeLogic';

const SHOWN_VIEWS = new Set(['knowledge', 'guided', 'research', 'atlas']);

// Every request of the workspace: refused at once outside the desktop window.
export function desktopRequest<T = unknown>(action: string, data: Record<string, unknown> = {}): Promise<T> {
  if (!isDesktopShell()) return Promise.reject(new PageFailure('desktop'));
  return prototypeDispatch<T>(action, data);
}

// The same, with the `base64` member of `data` given as pieces made off the page's thread.
export function desktopRequestWithBase64<T = unknown>(action: string, data: Record<string, unknown>, base64: readonly BlobPart[]): Promise<T> {
  if (!isDesktopShell()) return Promise.reject(new PageFailure('desktop'));
  return prototypeDispatchWithBase64<T>(action, data, base64);
}

// What the workspace shares with its atlas pane.
export interface Workspace {
  lang: string;
  inventory: Fields;
  busy: boolean;
  selectedReport: string;
  setSelectedReport: (sha: string) => void;
  guarded: (operation: () => Promise<void>) => Promise<boolean>;
  setError: (code: string) => void;
  setSaved: (saved: boolean) => void;
  loadInventory: () => Promise<void>;
}

export interface PrototypeKnowledgeViewProps {
  lang?: string;
  view?: string;
  admin?: boolean;
}

export function PrototypeKnowledgeView(props: PrototypeKnowledgeViewProps) {
  const t = useTexts();
  const navigation = useNavigation();
  const lang = props.lang ?? t.lang;
  // The shell hands this view "atlas" only while the owner has chosen the reference-point
  // pane on the atlas page, and the legacy name while its manual workspace shows there.
  const view = props.view ?? (navigation.view === 'atlas' ? 'legacy-atlas' : navigation.view);
  const admin = props.admin ?? navigation.ownerMode;
  const p = (key: string) => pText(lang, key);

  const [inventory, setInventory] = useState<Fields>(emptyInventory);
  const [error, setError] = useState('');
  const [busy, setBusy] = useState(false);
  const [saved, setSaved] = useState(false);
  const [inputs, setInputs] = useState<BatchInput[]>([]);
  const [paste, setPaste] = useState('');
  const [pasteName, setPasteName] = useState(DEFAULT_PASTE_NAME);
  const [batch, setBatch] = useState<Fields | null>(null);
  const [selectedReport, setSelectedReport] = useState('');
  const inputsRef = useRef(inputs);
  inputsRef.current = inputs;

  const guarded = async (operation: () => Promise<void>) => {
    setBusy(true);
    setError('');
    setSaved(false);
    try {
      await operation();
      return true;
    } catch (failure) {
      setError(failureCode(failure));
      return false;
    } finally {
      setBusy(false);
    }
  };
  const loadInventory = async () => {
    setInventory(objectOf(await desktopRequest('inventory', {})) ?? emptyInventory());
  };
  useEffect(() => {
    if (isDesktopShell()) void guarded(loadInventory);
  }, []);

  const chooseFiles = (event: Event) => {
    const picker = event.currentTarget as HTMLInputElement;
    const files = Array.from(picker.files ?? []);
    picker.value = '';
    void guarded(async () => {
      const chosen = files.map((file) => ({ name: file.name, size: file.size, bytes: () => file.arrayBuffer() }));
      setInputs(await addFiles(inputsRef.current, chosen));
    });
  };
  const addPasted = () => {
    const next = addPaste(inputs, paste, pasteName);
    if (!next) {
      setError('files');
      return;
    }
    setInputs(next);
    setPaste('');
  };
  const analyse = () =>
    void guarded(async () => {
      const result = objectOf(await desktopRequest('analyze_batch', { inputs })) ?? {};
      setBatch(result);
      await loadInventory();
      setSelectedReport(firstObservationSha(result));
      setSaved(true);
    });
  const artifact = selectedArtifact(inventory, batch, selectedReport);
  const terms = artifact ? textsOf(artifact.search_terms) : [];
  const copyTerms = () =>
    void guarded(async () => {
      try {
        await navigator.clipboard.writeText(terms.join(' '));
      } catch {
        throw new PageFailure('clipboard');
      }
      setSaved(true);
    });
  const exportData = () => downloadText(EXPORT_FILE, 'application/json;charset=utf-8', JSON.stringify(exportObject(batch, inventory), null, 2));

  const workspace: Workspace = { lang, inventory, busy, selectedReport, setSelectedReport, guarded, setError, setSaved, loadInventory };
  if (!admin) return null;
  const shown = SHOWN_VIEWS.has(view);
  const unknown = p('unknown');

  return (
    <section class="prototype-workspace" data-testid="prototype-workspace" hidden={!shown}>
      <div class="toolbar">
        <button type="button" data-testid="prototype-refresh" disabled={busy} onClick={() => void guarded(loadInventory)}>
          {p('p.refresh')}
        </button>
        <button type="button" data-testid="prototype-export" onClick={exportData}>
          {p('p.export')}
        </button>
      </div>
      {busy && <p role="status">{p('p.loading')}</p>}
      {error !== '' && (
        <p role="alert" class="error-line" data-testid="prototype-error">
          {errorText(lang, error)}
        </p>
      )}
      {saved && (
        <p role="status" class="notice">
          {p('p.saved')}
        </p>
      )}
      {view === 'research' && <ResearchRegistryView lang={lang} />}
      {view === 'guided' && (
        <details class="panel">
          <summary>{p('d.legacy')}</summary>
          <p>{p('d.legacyScope')}</p>
          <GuidedMeasurementView lang={lang} inventory={inventory} refresh={loadInventory} visible />
        </details>
      )}
      {view === 'knowledge' && (
        <div class="knowledge-pane" data-testid="knowledge-pane">
          <p>{p('p.intro')}</p>
          <section class="panel">
            <label>
              {p('p.addFiles')}
              <input type="file" multiple accept=".ips,.txt,.dorer" data-testid="batch-files" onChange={chooseFiles} />
            </label>
            <p data-testid="batch-count">
              {p('p.inputs')}: {inputs.length}
            </p>
            <label>
              {p('p.filename')}
              <input data-testid="batch-filename" maxLength={256} value={pasteName} onInput={(e) => setPasteName((e.currentTarget as HTMLInputElement).value)} />
            </label>
            <label>
              {p('p.paste')}
              <textarea data-testid="batch-paste" value={paste} onInput={(e) => setPaste((e.currentTarget as HTMLTextAreaElement).value)} />
            </label>
            <div class="toolbar">
              <button type="button" data-testid="batch-add-paste" disabled={paste.trim() === '' || busy} onClick={addPasted}>
                {p('p.addPaste')}
              </button>
              <button type="button" class="primary" data-testid="batch-analyze" disabled={inputs.length === 0 || busy} onClick={analyse}>
                {p('p.analyzeSave')}
              </button>
            </div>
            <ol data-testid="batch-inputs">
              {inputs.map((input, index) => (
                <li key={index}>{input.filename}</li>
              ))}
            </ol>
          </section>
          <section class="panel">
            <p>{p('technicianEvidence')}</p>
            {batch && (
              <p data-testid="batch-duplicates">
                {p('p.duplicates')}: {String(batch.duplicate_artifacts ?? 0)}
              </p>
            )}
            <label>
              {p('p.report')}
              <select data-testid="knowledge-report" value={selectedReport} onChange={(e) => setSelectedReport((e.currentTarget as HTMLSelectElement).value)}>
                <option value="">{p('p.select')}</option>
                {recordsOf(inventory, 'artifacts').map((a) => (
                  <option key={textOf(a.sha256)} value={textOf(a.sha256)}>
                    {textOf(a.filename)} · {p(`p.kind.${textOf(a.kind)}`)}
                  </option>
                ))}
              </select>
            </label>
            {artifact ? (
              <ArtifactDetails artifact={artifact} p={p} unknown={unknown} terms={terms} onCopy={copyTerms} />
            ) : (
              <p>{p('p.noBatch')}</p>
            )}
          </section>
          {batch && (
            <section class="panel" data-testid="batch-groups">
              <h3>{p('p.groups')}</h3>
              <p>{p('p.groupNote')}</p>
              <p>
                {p('p.ungrouped')}: {String(batch.ungrouped_artifacts ?? 0)}
              </p>
              {recordsOf(batch, 'device_groups').map((group, index) => (
                <div key={index} class="device-group">
                  <code>{textOf(group.device_group_key)}</code>
                  <p>
                    {p('p.reportCount')}: {String(group.artifact_count ?? 0)} · {p('p.elapsed')}:{' '}
                    {group.elapsed_seconds === null || group.elapsed_seconds === undefined ? unknown : String(group.elapsed_seconds)}
                  </p>
                </div>
              ))}
            </section>
          )}
        </div>
      )}
      <AtlasPane workspace={workspace} visible={view === 'atlas'} />
    </section>
  );
}

interface ArtifactDetailsProps {
  artifact: Fields;
  p: (key: string) => string;
  unknown: string;
  terms: string[];
  onCopy: () => void;
}

function ArtifactDetails({ artifact, p, unknown, terms, onCopy }: ArtifactDetailsProps) {
  const reset = objectOf(artifact.reset);
  const clues = recordsOf(artifact, 'clues');
  const dorer = textOf(artifact.dorer_string);
  const device = objectOf(artifact.device_info) ?? { model_identifier: textOf(artifact.device_identifier) };
  return (
    <div data-testid="knowledge-artifact">
      <DeviceCard device={device} image={false} />
      <span class="badge">{p('p.observation')}</span>
      <dl class="fact-grid">
        <dt>{p('p.kind')}</dt>
        <dd>{p(`p.kind.${textOf(artifact.kind)}`)}</dd>
        <dt>{p('p.model')}</dt>
        <dd>{shownOrUnknown(artifact.device_identifier, unknown)}</dd>
        <dt>{p('os')}</dt>
        <dd>{shownOrUnknown(iosVersionText(artifact), unknown)}</dd>
        <dt>{p('timestamp')}</dt>
        <dd>{shownOrUnknown(artifact.timestamp, unknown)}</dd>
      </dl>
      <code class="technical">{textOf(artifact.sha256)}</code>
      {reset && (
        <>
          <p class="warning-box">{p('p.resetNote')}</p>
          <dl class="fact-grid" data-testid="knowledge-reset">
            <dt>{p('p.resetCount')}</dt>
            <dd>{shownOrUnknown(reset.reset_count, unknown)}</dd>
            <dt>{p('p.bootFailure')}</dt>
            <dd>{shownOrUnknown(reset.boot_failure_count, unknown)}</dd>
            <dt>{p('p.bootFaults')}</dt>
            <dd>{shownOrUnknown(reset.boot_faults, unknown)}</dd>
            <dt>{p('p.bootStage')}</dt>
            <dd>{shownOrUnknown(reset.boot_stage, unknown)}</dd>
          </dl>
        </>
      )}
      {clues.length > 0 && (
        <>
          <h4>{p('p.clues')}</h4>
          {clues.map((clue, index) => (
            <div key={index}>
              <strong>{p(`p.clue.${textOf(clue.kind)}`)}</strong>
              <pre>{textOf(clue.evidence)}</pre>
            </div>
          ))}
        </>
      )}
      {dorer !== '' && (
        <>
          <h4>{p('dorerString')}</h4>
          <p>{p('rawEvidence')}</p>
          <pre data-testid="knowledge-dorer">{dorer}</pre>
        </>
      )}
      <h4>{p('p.bridge')}</h4>
      <p>{p('p.bridgeNote')}</p>
      <p class="technical" data-testid="knowledge-terms">
        {terms.length > 0 ? terms.join(' · ') : p('p.noTerms')}
      </p>
      <button type="button" data-testid="knowledge-copy" disabled={terms.length === 0} onClick={onCopy}>
        {p('p.copy')}
      </button>
    </div>
  );
}
