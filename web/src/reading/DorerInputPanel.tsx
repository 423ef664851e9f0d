// The one place where a report enters the page: pasted text, a report file, or one to six
// photos of a report. It turns each into the draft and the current text its host analyses,
// runs OCR on photos through the back end one photo after another, and keeps a private
// journal of each import step. It never analyses by itself.
import type { JSX } from 'preact';
import { memo } from 'preact/compat';
import { useEffect, useLayoutEffect, useMemo, useReducer, useRef } from 'preact/hooks';
import { callCommand, programAbsenceOf } from '../bridge';
import { useTexts } from '../i18n/LanguageContext';
import type { Bilingual } from '../i18n/localization';
import { useProgramPresence } from '../shell/useProgramPresence';
import { sendWindowEvent } from '../windowEvents';
import type { Artifact, DorerInputDraft, InputMethod, OcrItem } from './analysis';
import { downloadText } from './download';
import {
  acceptClassifiedInputs,
  analysedOcrText,
  analysedTextOf,
  bytesToBase64,
  classificationLine,
  classifyName,
  diagnosticsDocument,
  editedDraft,
  encodingLabel,
  extensionLabel,
  FILE_BYTE_LIMIT,
  fileErrorCode,
  freshDraft,
  heldLineCode,
  inputErrorText,
  inputFailureShown,
  isCorrectedPhotoText,
  markOcrSelection,
  originalOcrText,
  previewGeometry,
  previewWidthOf,
  readAgain,
  selectOnlyPhoto,
  ZOOM_MAX,
  ZOOM_MIN,
  ZOOM_STEP,
  type ClassifiedInput,
  type HeldInput,
} from './inputRules';
import { initialInputPanelState, inputPanelReducer, type AutoStage } from './inputPanelState';
import { objectOf, textOf } from './replyFields';

// What the host hands the panel: the text and the draft it analyses with their setters,
// and the callbacks through which the panel reports its work. The analyse page and the
// fast diagnosis view each bind the panel to their own state.
export interface InputHost {
  raw: string;
  onRaw: (raw: string) => void;
  draft: DorerInputDraft;
  onDraft: (draft: DorerInputDraft) => void;
  // Files taken in while no program answered, kept by the host so that they outlast the
  // panel (a change of page) until they are read.
  held: HeldInput | null;
  onHeld: (held: HeldInput | null) => void;
  busy: boolean;
  // Called with true when one of the panel's tasks starts, with false when it ends.
  onBusy: (busy: boolean) => void;
  onAnalyze: () => void;
  // Called when the panel resets or cancels its work, to drop a running analysis.
  onInvalidate: () => void;
  // Whether the host has a current log to offer, and its loader.
  current: boolean;
  onCurrent: () => void;
  // The analysis of the text found more than one report in it.
  severalReports?: boolean;
}

// How the host wants the panel to behave.
export interface InputPanelMode {
  // The input is frozen (a saved session owns it).
  disabled: boolean;
  showCurrent: boolean;
  // Photo text must be marked reviewed before analysis.
  requireReview: boolean;
  // Every input starts its work at once and replaces what was there.
  automatic: boolean;
  // The import diagnostics and the raw OCR readings are shown.
  internalQa: boolean;
  // The panel stands on the owner's page, whose other views (multi-log analysis) its
  // failure lines may point to.
  ownerPage: boolean;
}

export interface DorerInputPanelProps {
  host: InputHost;
  mode: InputPanelMode;
}

const METHODS: ReadonlyArray<{ method: InputMethod; note: Bilingual }> = [
  { method: 'FILE', note: { en: '.ips, .log, .txt', vi: '.ips, .log, .txt' } },
  { method: 'PASTE', note: { en: 'Copy and paste the Dorer Log', vi: 'Sao chép và dán Dorer Log' } },
  { method: 'IMAGE', note: { en: 'From a photo of the Dorer Log', vi: 'Từ ảnh chụp Dorer Log' } },
];

const AUTO_STAGE_TEXTS: Readonly<Record<Exclude<AutoStage, ''>, Bilingual>> = {
  READING: { vi: 'Đang đọc ảnh hoặc file…', en: 'Reading image or file…' },
  OCR: { vi: 'Đang đọc chữ từ ảnh tại máy…', en: 'Reading image text locally…' },
  SAME_INCIDENT: { vi: 'Các ảnh có cùng incident; đã đối chiếu model.', en: 'Matching incident and device evidence.' },
  SEPARATE_IMAGES: {
    vi: 'Chưa đủ chứng cứ cùng incident. Đang xem riêng từng ảnh; chọn ảnh để xem kết quả.',
    en: 'Same incident unproven. Viewing images separately; select an image for its result.',
  },
};

const FILE_ACCEPT = '.ips,.txt,.log,.dorer';
const IMAGE_ACCEPT = '.png,.jpg,.jpeg,.jfif,image/png,image/jpeg';
const VALIDATION_DELAY_MS = 250;

function inputAction<T>(action: string, data: Record<string, unknown>): Promise<T> {
  if (action !== 'diagnostics') sendWindowEvent('vkr-reader-diagnostics', { command: 'input_action', action });
  return callCommand<T>('input_action', { action, data });
}

// A failure the task has already shown; the runner only clears up after it.
class TaskStopped extends Error {}

function base64Blob(artifact: Artifact): Blob {
  const binary = atob(artifact.base64);
  const bytes = new Uint8Array(binary.length);
  for (let i = 0; i < binary.length; i += 1) bytes[i] = binary.charCodeAt(i);
  return new Blob([bytes], { type: artifact.mime });
}

// Kept while its host and mode stand still: the steps of an analysis change neither.
export const DorerInputPanel = memo(function DorerInputPanel({ host, mode }: DorerInputPanelProps) {
  const t = useTexts();
  // A line that says why nothing was read follows the program, as the footer does.
  const presence = useProgramPresence();
  // Drawn again over files its host still holds, the panel says again why they wait.
  const [state, dispatch] = useReducer(inputPanelReducer, host, (start) => initialInputPanelState(start.draft.method, heldLineCode(start.held)));

  // Async work reads the newest host, mode and draft through these, never a stale render's.
  const hostRef = useRef(host);
  const modeRef = useRef(mode);
  const draftRef = useRef(host.draft);
  const rawRef = useRef(host.raw);
  hostRef.current = host;
  modeRef.current = mode;
  draftRef.current = host.draft;
  rawRef.current = host.raw;

  const createdAt = useRef(performance.now());
  const taskNumber = useRef(0);
  const taskRunning = useRef(false);
  const jobIdRef = useRef('');
  const phaseRef = useRef('IDLE');
  phaseRef.current = state.journal.phase;

  const fileInput = useRef<HTMLInputElement>(null);
  const imageInput = useRef<HTMLInputElement>(null);
  const textField = useRef<HTMLTextAreaElement>(null);
  const previewArea = useRef<HTMLDivElement>(null);
  const canvas = useRef<HTMLCanvasElement>(null);
  const previewImage = useRef<HTMLImageElement | null>(null);

  const record = (stage: string, fields?: Record<string, unknown>) =>
    dispatch({ type: 'record', elapsedMs: performance.now() - createdAt.current, stage, fields });

  const setDraft = (draft: DorerInputDraft) => {
    draftRef.current = draft;
    hostRef.current.onDraft(draft);
  };
  const setRaw = (raw: string) => {
    rawRef.current = raw;
    hostRef.current.onRaw(raw);
  };
  const setJob = (jobId: string) => {
    jobIdRef.current = jobId;
    dispatch({ type: 'job', jobId });
  };
  const isCurrent = (task: number) => task === taskNumber.current;

  // Drops the running task and job; the back end is asked to stop a running OCR job.
  const stopWork = () => {
    taskNumber.current += 1;
    taskRunning.current = false;
    const job = jobIdRef.current;
    setJob('');
    dispatch({ type: 'stage', stage: '' });
    hostRef.current.onBusy(false);
    if (job) inputAction('cancel', { job_id: job }).catch(() => {});
  };
  // The same, and the analysis of the input goes with it.
  const reset = () => {
    stopWork();
    hostRef.current.onInvalidate();
  };

  // `held`: the files the task reads, kept for a Retry when no program answered for them.
  const runTask = async (work: (task: number) => Promise<void>, held: readonly File[] = []) => {
    const { disabled, automatic } = modeRef.current;
    if (disabled || (hostRef.current.busy && !automatic) || jobIdRef.current || taskRunning.current) return;
    taskRunning.current = true;
    const task = ++taskNumber.current;
    hostRef.current.onBusy(true);
    dispatch({ type: 'error', code: '' });
    try {
      await work(task);
    } catch (failure) {
      if (isCurrent(task)) {
        const code = fileErrorCode(failure);
        record('INPUT_FAILED', { phase: phaseRef.current, error_code: code });
        dispatch({ type: 'error', code });
        dispatch({ type: 'stage', stage: '' });
        const absence = programAbsenceOf(failure);
        if (absence !== null && held.length > 0) hostRef.current.onHeld({ files: held, why: absence });
      }
    } finally {
      if (isCurrent(task)) {
        hostRef.current.onBusy(false);
        setJob('');
        taskRunning.current = false;
      }
    }
  };

  const confirmReplace = () => window.confirm(t.text('in.replace'));

  const setTextInput = (text: string, method: 'FILE' | 'PASTE', artifact?: ClassifiedInput['artifact']) => {
    if (!modeRef.current.automatic && rawRef.current.trim() !== '' && !confirmReplace()) return;
    setDraft({
      ...freshDraft(method),
      original_text: text,
      corrected_text: text,
      artifacts: artifact ? [{ ...artifact, rotation: 0 }] : [],
    });
    setRaw(text);
    dispatch({ type: 'tab', tab: method });
  };

  const runOcr = async (task: number, draft: DorerInputDraft) => {
    const { automatic } = modeRef.current;
    dispatch({ type: 'stage', stage: 'OCR' });
    const replies: OcrItem[] = [];
    for (const photo of draft.artifacts) {
      setJob(crypto.randomUUID());
      record('OCR_IPC_STARTED', { rotation: photo.rotation });
      const reply = await inputAction<unknown>('ocr', { job_id: jobIdRef.current, base64: photo.base64, rotation: photo.rotation ?? 0 });
      if (!isCurrent(task)) throw new TaskStopped();
      record('OCR_IPC_SUCCEEDED');
      replies.push(objectOf(reply) ?? {});
    }
    let oneCase = replies.length === 1;
    let grouping: unknown = null;
    if (automatic && replies.length > 1) {
      grouping = await inputAction<unknown>('image_group', { images: replies });
      if (!isCurrent(task)) throw new TaskStopped();
      oneCase = objectOf(grouping)?.merge_allowed === true;
      dispatch({ type: 'stage', stage: oneCase ? 'SAME_INCIDENT' : 'SEPARATE_IMAGES' });
    }
    const items = markOcrSelection(replies, !automatic || oneCase, automatic && replies.length > 1 ? grouping : null);
    const analysed = analysedOcrText(items);
    setDraft({
      ...draft,
      ocr: items,
      original_text: originalOcrText(items),
      corrected_text: analysed,
      reviewed: false,
      same_case_confirmed: automatic ? oneCase : draft.same_case_confirmed,
    });
    setRaw(analysed);
    if (analysed.trim() === '') throw new Error('OCR_EMPTY');
    if (items.length === 1) dispatch({ type: 'stage', stage: '' });
  };

  const acceptInputs = async (task: number, inputs: ClassifiedInput[]) => {
    if (!isCurrent(task)) return;
    const { automatic } = modeRef.current;
    const draft = draftRef.current;
    const appending = !automatic && draft.method === 'IMAGE';
    const decision = acceptClassifiedInputs(inputs, appending ? draft.artifacts : []);
    if (decision.kind === 'failed') throw new Error(decision.code);
    if (decision.kind === 'none') return;
    if (decision.kind === 'text') {
      const { input } = decision;
      setTextInput(input.text ?? '', 'FILE', input.artifact);
      return;
    }
    if (!automatic && (!appending || draft.artifacts.length === 0) && rawRef.current.trim() !== '' && !confirmReplace()) return;
    const photoDraft: DorerInputDraft = { ...freshDraft('IMAGE'), artifacts: decision.photos };
    setDraft(photoDraft);
    setRaw('');
    dispatch({ type: 'select', index: 0 });
    dispatch({ type: 'tab', tab: 'IMAGE' });
    record('SELECTED_IMAGE_STATE_REQUESTED', { count: decision.photos.length });
    if (automatic) await runOcr(task, photoDraft);
  };

  const classifyFile = async (task: number, file: File): Promise<ClassifiedInput | null> => {
    const started = performance.now();
    record('FILE_OBJECT_RECEIVED', { bytes: file.size, extension: extensionLabel(file.name), file_object_returned: true, absolute_path_exposed: false });
    if (file.size > FILE_BYTE_LIMIT) throw new Error('INPUT_LIMIT');
    record('FILE_READ_STARTED');
    const bytes = new Uint8Array(await file.arrayBuffer());
    if (!isCurrent(task)) return null;
    record('FILE_READ_SUCCEEDED', { bytes: bytes.length });
    const base64 = bytesToBase64(bytes);
    record('CLASSIFY_IPC_STARTED');
    const reply = await inputAction<ClassifiedInput>('classify', { name: classifyName(file.name), base64 });
    if (!isCurrent(task)) return null;
    const mime = textOf(objectOf(reply?.artifact)?.mime);
    record('CLASSIFY_IPC_SUCCEEDED', { image: reply?.image === true, mime: mime === 'image/png' ? 'PNG' : mime === 'image/jpeg' ? 'JPEG' : 'TEXT' });
    sendWindowEvent('vkr-reader-stage-timing', { stage: 'image_read_classify', duration_ms: performance.now() - started, progressive: false });
    return reply;
  };

  // The file dialog, files dropped on the panel or the window, and pasted images.
  const takeFiles = (files: readonly File[]) => {
    if (files.length === 0) {
      record('NO_FILE_RETURNED', { count: 0 });
      dispatch({ type: 'error', code: '' });
      return;
    }
    record('FILE_DIALOG_SELECTED', { count: files.length });
    hostRef.current.onHeld(null);
    if (modeRef.current.automatic) {
      // New input replaces the old only once it has been read and accepted: a refused
      // file, or one no program was there to read, leaves the input that was there and
      // the result read of it.
      stopWork();
      dispatch({ type: 'stage', stage: 'READING' });
    }
    void runTask(async (task) => {
      const inputs: ClassifiedInput[] = [];
      for (const file of files) {
        const input = await classifyFile(task, file);
        if (input === null || !isCurrent(task)) return;
        inputs.push(input);
      }
      await acceptInputs(task, inputs);
      if (isCurrent(task) && draftRef.current.method !== 'IMAGE') dispatch({ type: 'stage', stage: '' });
    }, files);
  };

  const takesDrops = () => {
    const { disabled, automatic } = modeRef.current;
    return !disabled && (!hostRef.current.busy || automatic);
  };

  // Files dropped anywhere on the window reach the panel as file objects, like the picker.
  useEffect(() => {
    const onDragOver = (event: DragEvent) => {
      if (event.dataTransfer?.types.includes('Files')) event.preventDefault();
    };
    const onDrop = (event: DragEvent) => {
      const files = event.dataTransfer?.files;
      if (!files || files.length === 0) return;
      // The web view would otherwise open the file in place of the page.
      event.preventDefault();
      if (takesDrops()) takeFiles(Array.from(files));
    };
    window.addEventListener('dragover', onDragOver);
    window.addEventListener('drop', onDrop);
    return () => {
      window.removeEventListener('dragover', onDragOver);
      window.removeEventListener('drop', onDrop);
    };
  }, []);

  // Closing the panel drops its task and stops a running OCR job.
  useEffect(
    () => () => {
      taskNumber.current += 1;
      if (jobIdRef.current) inputAction('cancel', { job_id: jobIdRef.current }).catch(() => {});
    },
    [],
  );

  // The shown tab follows the draft's method.
  useEffect(() => dispatch({ type: 'tab', tab: host.draft.method }), [host.draft.method]);

  const photos = host.draft.artifacts.filter((a) => a.mime.startsWith('image/'));
  const classification = classificationLine(state.classification, host.severalReports === true, t.lang);
  // Held files are input too: only without them has the panel nothing left to speak of.
  const emptied = host.raw === '' && host.draft.original_text === '' && photos.length === 0 && host.held === null;
  useEffect(() => {
    if (emptied) dispatch({ type: 'emptied' });
  }, [emptied, host.draft]);

  useEffect(() => {
    if (photos.length > 0) record('SELECTED_IMAGE_STATE_COMMITTED', { count: photos.length });
  }, [host.draft.artifacts]);

  // Validation follows the text 250 ms after it settles; a task started meanwhile wins.
  useEffect(() => {
    if (host.raw.trim() === '') {
      dispatch({ type: 'classification', classification: '' });
      return;
    }
    const text = host.raw;
    const method = host.draft.method;
    const timer = setTimeout(() => {
      const asked = taskNumber.current;
      inputAction<unknown>('validate', { text, method })
        .then((reply) => {
          if (asked === taskNumber.current) dispatch({ type: 'classification', classification: textOf(objectOf(reply)?.classification) });
        })
        .catch(() => {});
    }, VALIDATION_DELAY_MS);
    return () => clearTimeout(timer);
  }, [host.raw, host.draft.method]);

  // Preview addresses live as long as the photo list they were made from.
  const photoUrls = useMemo(() => photos.map((photo) => URL.createObjectURL(base64Blob(photo))), [host.draft.artifacts]);
  useEffect(() => () => photoUrls.forEach((url) => URL.revokeObjectURL(url)), [photoUrls]);

  const selected = Math.min(state.selected, Math.max(0, photos.length - 1));
  const selectedPhoto = photos[selected];
  const selectedUrl = photoUrls[selected];

  useLayoutEffect(() => {
    const area = previewArea.current;
    if (!area || typeof ResizeObserver === 'undefined') return;
    const observer = new ResizeObserver(() => dispatch({ type: 'previewWidth', width: previewWidthOf(area.clientWidth) }));
    observer.observe(area);
    return () => observer.disconnect();
  }, [selectedUrl !== undefined]);

  const geometry = previewGeometry(state.natural, selectedPhoto?.rotation ?? 0, state.previewWidth, state.zoom);

  useEffect(() => {
    const image = previewImage.current;
    const target = canvas.current;
    if (!image || !target || !image.complete || image.naturalWidth === 0) return;
    target.width = Math.max(1, Math.round(geometry.canvasWidth));
    target.height = Math.max(1, Math.round(geometry.canvasHeight));
    const context = target.getContext('2d');
    if (!context) return;
    context.setTransform(1, 0, 0, 1, 0, 0);
    context.clearRect(0, 0, target.width, target.height);
    context.translate(geometry.translateX, geometry.translateY);
    context.rotate((geometry.angle * Math.PI) / 180);
    context.drawImage(image, 0, 0, geometry.drawWidth, geometry.drawHeight);
  });

  const onPreviewLoad = (event: Event) => {
    const image = event.currentTarget as HTMLImageElement;
    previewImage.current = image;
    dispatch({ type: 'natural', width: image.naturalWidth, height: image.naturalHeight });
    record('PREVIEW_DECODE_SUCCEEDED', { width: image.naturalWidth, height: image.naturalHeight });
  };
  const onPreviewError = () => {
    previewImage.current = null;
    record('PREVIEW_DECODE_FAILED', { error_code: 'IMAGE_PREVIEW_FAILED' });
    dispatch({ type: 'error', code: 'IMAGE_PREVIEW_FAILED' });
  };

  // ---- Operations ----

  const openChooser = (button: 'TEXT_OR_ALL_FILES' | 'DORER_IMAGE') => {
    if (mode.disabled) return;
    record('FILE_PICKER_REQUEST', { button });
    (button === 'DORER_IMAGE' ? imageInput : fileInput).current?.click();
  };

  const onChosen = (event: Event) => {
    const input = event.currentTarget as HTMLInputElement;
    const files = Array.from(input.files ?? []);
    input.value = '';
    takeFiles(files);
  };

  const onChooserCancelled = () => {
    record('FILE_DIALOG_CANCELLED');
    dispatch({ type: 'error', code: '' });
  };

  const chooseTab = (method: InputMethod) => {
    if (mode.disabled) return;
    const draft = draftRef.current;
    const holdsInput = rawRef.current !== '' || draft.artifacts.length > 0 || draft.ocr.length > 0;
    if (mode.automatic && method !== draft.method && holdsInput) {
      reset();
      setDraft(freshDraft(method));
      setRaw('');
    }
    dispatch({ type: 'tab', tab: method });
    if (method === 'PASTE') setTimeout(() => textField.current?.focus(), 0);
  };

  const onEdit = (event: Event) => {
    const value = (event.currentTarget as HTMLTextAreaElement).value;
    const edited = editedDraft(draftRef.current, rawRef.current, value);
    if (edited === null) return;
    if (mode.automatic) reset();
    dispatch({ type: 'error', code: '' });
    hostRef.current.onHeld(null);
    setRaw(value);
    setDraft(edited);
  };

  const onPaste = (event: ClipboardEvent) => {
    if (mode.disabled || (host.busy && !mode.automatic)) return;
    const data = event.clipboardData;
    if (!data) return;
    const images = Array.from(data.files).filter((file) => file.type.startsWith('image/'));
    if (images.length > 0) {
      event.preventDefault();
      takeFiles(images);
      return;
    }
    const pasted = data.getData('text/plain');
    if (pasted === '') return;
    if (event.target === textField.current) {
      // The field edits itself; a paste into an empty field starts a fresh pasted draft.
      if (rawRef.current.trim() === '') setDraft({ ...freshDraft('PASTE'), original_text: pasted, corrected_text: pasted });
      return;
    }
    event.preventDefault();
    setTextInput(pasted, 'PASTE');
  };

  const onPanelDrop = (event: DragEvent) => {
    const files = event.dataTransfer?.files;
    if (!files || files.length === 0) return;
    event.preventDefault();
    // The window's own drop handler must not take the same files again.
    event.stopPropagation();
    if (takesDrops()) takeFiles(Array.from(files));
  };

  const changePhotos = (artifacts: Artifact[], keepSameCase: boolean) => {
    if (mode.disabled) return;
    const draft: DorerInputDraft = {
      ...draftRef.current,
      artifacts,
      ocr: [],
      reviewed: false,
      same_case_confirmed: keepSameCase ? draftRef.current.same_case_confirmed : false,
    };
    if (mode.automatic) reset();
    setDraft(draft);
    setRaw('');
    if (mode.automatic && artifacts.length > 0) void runTask((task) => runOcr(task, draft));
  };

  const movePhoto = (index: number, by: -1 | 1) => {
    const target = index + by;
    if (target < 0 || target >= photos.length) return;
    const next = [...photos];
    [next[index], next[target]] = [next[target], next[index]];
    dispatch({ type: 'select', index: target });
    changePhotos(next, false);
  };

  const removePhoto = (index: number) => {
    dispatch({ type: 'select', index: 0 });
    changePhotos(
      photos.filter((_, i) => i !== index),
      false,
    );
  };

  const rotatePhoto = () => {
    if (!selectedPhoto) return;
    changePhotos(
      photos.map((photo, i) => (i === selected ? { ...photo, rotation: ((photo.rotation ?? 0) + 1) % 4 } : photo)),
      true,
    );
  };

  const selectPhoto = (index: number) => {
    const draft = draftRef.current;
    const separate = mode.automatic && draft.ocr.length > 1 && draft.ocr.length === photos.length && !draft.same_case_confirmed;
    dispatch({ type: 'select', index });
    if (!separate) return;
    reset();
    const items = selectOnlyPhoto(draft.ocr, index);
    const text = analysedTextOf(items[index]);
    setDraft({ ...draft, ocr: items, corrected_text: text, reviewed: false });
    setRaw(text);
  };

  const cancelTask = () => {
    reset();
    dispatch({ type: 'error', code: 'TASK_CANCELLED' });
  };

  // Files that no program read are read again as they were chosen; photos already taken in
  // are read by OCR again; otherwise the technician chooses anew.
  const readHeld = () => {
    const draft = draftRef.current;
    const held = hostRef.current.held;
    switch (readAgain(held, draft)) {
      case 'FILES':
        takeFiles(held?.files ?? []);
        return true;
      case 'OCR':
        hostRef.current.onHeld(null);
        void runTask((task) => runOcr(task, draft));
        return true;
      case 'NOTHING':
        return false;
    }
  };
  const retry = () => {
    if (!readHeld()) openChooser('DORER_IMAGE');
  };

  // What this tab's page before held when the program's new address was opened is read
  // once the panel stands, as it would have been had the program been there.
  useEffect(() => {
    if (host.held?.why === 'CARRIED') readHeld();
  }, []);

  const exportDiagnostics = async () => {
    let runtime: unknown;
    try {
      runtime = await inputAction<unknown>('diagnostics', {});
    } catch (failure) {
      runtime = { error_code: fileErrorCode(failure) };
    }
    downloadText('VKR-Image-Import-Diagnostics.json', 'application/json', JSON.stringify(diagnosticsDocument(runtime, state.journal), null, 2));
  };

  // ---- Layout ----

  const { draft } = host;
  const busy = host.busy || state.jobId !== '';
  const tab = state.tab;
  const hasText = host.raw.trim() !== '';
  const everyPhotoRead = photos.length > 0 && draft.ocr.length === photos.length;
  const fileArtifact = draft.method === 'FILE' ? draft.artifacts[0] : undefined;
  const showField = tab === 'PASTE' || mode.internalQa || hasText;
  const lastStage = state.journal.records.at(-1)?.stage ?? state.journal.phase;
  const failure = inputFailureShown(state.error, presence, mode.automatic);

  const field = (
    <textarea
      ref={textField}
      class="report-field"
      data-testid="fast-raw"
      value={host.raw}
      disabled={mode.disabled}
      placeholder={t.text('in.placeholder')}
      spellcheck={false}
      onInput={onEdit}
    />
  );

  return (
    <div
      class={`dorer-input-panel${mode.disabled ? ' disabled' : ''}`}
      aria-label={t.text('in.label')}
      onPaste={onPaste as unknown as JSX.ClipboardEventHandler<HTMLDivElement>}
      onDragOver={(event) => event.preventDefault()}
      onDrop={onPanelDrop as unknown as JSX.DragEventHandler<HTMLDivElement>}
    >
      <div class="input-methods" role="tablist" aria-label={t.text('in.methods')}>
        {METHODS.map(({ method, note }) => (
          <button
            key={method}
            type="button"
            role="tab"
            class={`input-method${tab === method ? ' selected' : ''}`}
            data-testid={`input-mode-${method}`}
            aria-selected={tab === method}
            disabled={mode.disabled}
            onClick={() => chooseTab(method)}
          >
            <strong>{t.text(`in.method.${method}`)}</strong>
            <span>{t.bi(note)}</span>
          </button>
        ))}
      </div>
      <p class="muted input-local">{t.text('in.local')}</p>

      {tab === 'FILE' && (
        <button type="button" class="drop-zone" data-testid="input-file-button" disabled={mode.disabled} onClick={() => openChooser('TEXT_OR_ALL_FILES')}>
          <strong>{t.phrase('Drop a Dorer file here', 'Kéo thả file Dorer vào đây')}</strong>
          <span>{t.phrase('or click to choose .ips, .log, .txt', 'hoặc nhấn để chọn file .ips, .log, .txt')}</span>
        </button>
      )}
      {tab === 'IMAGE' && (
        <button type="button" class="drop-zone" data-testid="input-image-button" disabled={mode.disabled} onClick={() => openChooser('DORER_IMAGE')}>
          <strong>{t.phrase('Drop images here', 'Kéo thả ảnh vào đây')}</strong>
          <span>{t.phrase('or click to choose a photo', 'hoặc nhấn để chọn ảnh')}</span>
        </button>
      )}
      <input ref={fileInput} type="file" hidden data-testid="input-file" accept={FILE_ACCEPT} onChange={onChosen} onCancel={onChooserCancelled} />
      <input ref={imageInput} type="file" hidden multiple data-testid="input-image" accept={IMAGE_ACCEPT} onChange={onChosen} onCancel={onChooserCancelled} />

      {mode.showCurrent && (
        <button type="button" class="ghost-button" disabled={mode.disabled || busy || !host.current} onClick={host.onCurrent}>
          {t.text('in.useCurrent')}
        </button>
      )}

      {mode.internalQa && (
        <div class="input-diagnostics" data-testid="input-diagnostics">
          <span>{t.text('in.diagnostics')}: </span>
          <code data-testid="input-diagnostics-stage">{lastStage}</code>
          <button type="button" class="ghost-button small" data-testid="input-diagnostics-export" onClick={() => void exportDiagnostics()}>
            {t.text('in.diagnosticsExport')}
          </button>
          <p class="muted">{t.text('in.diagnosticsPrivacy')}</p>
        </div>
      )}

      {tab !== 'PASTE' && <p class="muted">{t.text('in.dropPaste')}</p>}
      {tab === 'IMAGE' && (
        <p class="muted" data-testid="input-ocr-note">
          {t.phrase(
            'Image mode: text is read by OCR on this computer; check the read text before relying on it.',
            'Chế độ ảnh: chữ được đọc bằng OCR tại máy; nên kiểm tra lại chữ đã đọc.',
          )}
        </p>
      )}
      {mode.disabled && <p class="muted">{t.text('in.sessionLocked')}</p>}

      {photos.length > 0 && (
        <div class="photo-input">
          <ol class="photo-list">
            {photos.map((photo, index) => (
              <li key={index} class={index === selected ? 'selected' : ''}>
                <button type="button" class="photo-select" aria-pressed={index === selected} onClick={() => selectPhoto(index)}>
                  {index + 1}. {photo.name}
                </button>
                <button type="button" class="icon-button" aria-label={t.text('in.up')} title={t.text('in.up')} disabled={mode.disabled || index === 0} onClick={() => movePhoto(index, -1)}>
                  ↑
                </button>
                <button
                  type="button"
                  class="icon-button"
                  aria-label={t.text('in.down')}
                  title={t.text('in.down')}
                  disabled={mode.disabled || index === photos.length - 1}
                  onClick={() => movePhoto(index, 1)}
                >
                  ↓
                </button>
                <button type="button" class="icon-button" aria-label={t.text('in.remove')} title={t.text('in.remove')} disabled={mode.disabled} onClick={() => removePhoto(index)}>
                  ×
                </button>
              </li>
            ))}
          </ol>
          <div class="photo-tools">
            <button type="button" class="ghost-button small" data-testid="input-rotate" disabled={mode.disabled} onClick={rotatePhoto}>
              ↻ {t.text('in.rotate')}
            </button>
            <label class="zoom">
              {t.text('in.zoom')}
              <input
                type="range"
                min={ZOOM_MIN}
                max={ZOOM_MAX}
                step={ZOOM_STEP}
                value={state.zoom}
                onInput={(event) => dispatch({ type: 'zoom', zoom: Number((event.currentTarget as HTMLInputElement).value) })}
              />
            </label>
          </div>
          <div class="image-preview" ref={previewArea} data-testid="input-image-preview">
            {selectedUrl && <img key={selectedUrl} src={selectedUrl} alt="" hidden onLoad={onPreviewLoad} onError={onPreviewError} />}
            <canvas ref={canvas} aria-label={selectedPhoto?.name ?? ''} />
          </div>
          {!mode.automatic && photos.length > 1 && (
            <label class="checkbox-line" data-testid="input-same-case">
              <input
                type="checkbox"
                checked={draft.same_case_confirmed}
                disabled={mode.disabled}
                onChange={(event) => setDraft({ ...draftRef.current, same_case_confirmed: (event.currentTarget as HTMLInputElement).checked })}
              />
              {t.text('in.sameCase')}
            </label>
          )}
          {!mode.automatic && (
            <button
              type="button"
              class="ghost-button"
              data-testid="input-ocr"
              disabled={mode.disabled || busy || (photos.length > 1 && !draft.same_case_confirmed)}
              onClick={() => void runTask((task) => runOcr(task, draftRef.current))}
            >
              {t.text('in.runOcr')}
            </button>
          )}
        </div>
      )}

      {mode.internalQa && photos.length > 0 && <OcrReadings draft={draft} requireReview={mode.requireReview} />}
      {!mode.internalQa && mode.requireReview && photos.length > 0 && <p class="warning-line">{t.text('in.ocrWarning')}</p>}

      {tab === 'PASTE' ? (
        <label class="field-label">
          <span>{t.phrase('Paste the Dorer Log', 'Dán Dorer Log')}</span>
          {field}
        </label>
      ) : (
        showField && (
          <details class="read-text" open={mode.internalQa && hasText}>
            <summary>{t.phrase('Expert — read text (view / correct)', 'Chi tiết — văn bản đã đọc (xem / sửa)')}</summary>
            {field}
          </details>
        )
      )}

      {mode.requireReview && everyPhotoRead && (
        <label class="checkbox-line" data-testid="input-reviewed">
          <input
            type="checkbox"
            checked={draft.reviewed}
            disabled={mode.disabled}
            onChange={(event) => setDraft({ ...draftRef.current, reviewed: (event.currentTarget as HTMLInputElement).checked })}
          />
          {t.text('in.reviewed')}
        </label>
      )}
      {isCorrectedPhotoText(draft, host.raw) && <p class="warning-line">{t.text('in.corrected')}</p>}
      {fileArtifact && (
        <p class="muted file-line">
          {fileArtifact.name} · {t.text('in.encoding')}: {encodingLabel(fileArtifact.base64)}
        </p>
      )}
      {host.held !== null && host.held.files.length > 0 && (
        <p class="muted file-line" data-testid="input-held">
          {host.held.files.map((file) => file.name).join(' · ')}
        </p>
      )}
      {classification && (
        <p class={`classification ${classification.tone}`} data-testid="input-classification">
          {classification.text}
        </p>
      )}
      {busy && (
        <p class="busy-line">
          {t.text('in.busy')}{' '}
          <button type="button" class="ghost-button small" data-testid="input-cancel" onClick={cancelTask}>
            {t.text('in.cancel')}
          </button>
        </p>
      )}
      {mode.automatic && state.stage !== '' && (
        <p class="auto-stage" data-testid="auto-input-stage" role="status">
          {t.bi(AUTO_STAGE_TEXTS[state.stage])}
        </p>
      )}
      {failure !== null && (
        <div class="input-error-line">
          {failure.code !== null && (
            <p role="alert" data-testid="input-error">
              {inputErrorText(t.lang, failure.code, mode.ownerPage)}
            </p>
          )}
          {failure.retry && (
            <button type="button" class="ghost-button small" data-testid="input-retry" onClick={retry}>
              {t.phrase('Retry', 'Thử lại')}
            </button>
          )}
        </div>
      )}
      {mode.automatic
        ? tab === 'PASTE' && (
            <button type="button" class="primary-button" data-testid="paste-analyze" disabled={!hasText} onClick={host.onAnalyze}>
              {t.phrase('Analyse', 'Phân tích')}
            </button>
          )
        : (
            <button
              type="button"
              class="primary-button"
              data-testid="fast-preview"
              disabled={!hasText || (mode.requireReview && draft.method === 'IMAGE' && !draft.reviewed)}
              onClick={host.onAnalyze}
            >
              {t.text('in.analyze')}
            </button>
          )}
    </div>
  );
});

// The owner's view of what OCR read: the raw and layout texts, the passes and the lines.
function OcrReadings({ draft, requireReview }: { draft: DorerInputDraft; requireReview: boolean }) {
  const t = useTexts();
  const items = draft.ocr;
  return (
    <div class="ocr-readings">
      <h4>{t.text('in.ocrRaw')}</h4>
      {items.length === 0 ? <p class="muted">{t.text('in.notRun')}</p> : <pre class="ocr-text">{originalOcrText(items)}</pre>}
      {items.length > 0 && (
        <>
          <h4>{t.phrase('OCR layout text — separate from original', 'Bản OCR theo bố cục — giữ riêng với bản gốc')}</h4>
          <pre class="ocr-text">{items.map((item) => textOf(item.layout_text)).join('\n')}</pre>
        </>
      )}
      {requireReview && <p class="warning-line">{t.text('in.ocrWarning')}</p>}
      {items.some((item) => Array.isArray(item.passes) && item.passes.length > 1) && (
        <details>
          <summary>{t.text('in.passes')}</summary>
          {items.map((item, image) =>
            (Array.isArray(item.passes) ? item.passes : []).map((pass, index) => (
              <p key={`${image}-${index}`}>
                {image + 1}.{index + 1} · {String(objectOf(pass)?.scale ?? '')}× · {t.text('in.confidenceUnknown')}
                <pre class="ocr-text">{textOf(objectOf(pass)?.raw_text)}</pre>
              </p>
            )),
          )}
        </details>
      )}
      {items.length > 0 && (
        <details>
          <summary>{t.text('in.lines')}</summary>
          {items.map((item, image) =>
            (Array.isArray(item.lines) ? item.lines : []).map((line, index) => (
              <p key={`${image}-${index}`} class="ocr-line">
                {image + 1}.{index + 1} · {textOf(objectOf(line)?.text)} · {t.text('in.confidenceUnknown')}
              </p>
            )),
          )}
        </details>
      )}
    </div>
  );
}
