// Model image packs: a group of photos imported as one version, the versions of the scope,
// opening or rolling back to one, a personal backup file of a version and its restore.
import { useEffect, useRef, useState } from 'preact/hooks';
import { invokeCommand, prototypeDispatch, prototypeDispatchWithPieces } from '../../bridge';
import { useTexts } from '../../i18n/LanguageContext';
import type { TextKey, Translator } from '../../i18n/localization';
import { sha256Hex } from '../../repair/illustrationCheck';
import type { Inventory } from './atlasModel';
import { FailureLine, failureText, named, ownFailure } from './ownerUi';
import { photoBase64Pieces } from './photoUpload';
import {
  PACK_CATEGORIES, PACK_LAYERS, PACK_RESTORE_LIMIT, PACK_SIDES, PACK_VIEW_LEVELS, packBatchTooLarge, packFileFailure, packImportDisabled,
  packImportRequest, packRestoreRequest, packVersions, thumbnailSize, type PackForm,
} from './panels';

export interface PackPanelProps {
  inv: Inventory;
  caseId: string;
  model: string;
  variant: string;
  revision: string;
  refresh: () => Promise<void>;
  onOpen: (assetId: string) => void;
}

interface SelectedImage {
  file: File;
  title: string;
  sha256: string;
  thumbnail: string;
}

const releaseAll = (images: readonly SelectedImage[]) => images.forEach((image) => URL.revokeObjectURL(image.thumbnail));

// A line beside the manager's last action: a text of the dictionary with what follows it,
// said again at each drawing so that a change of language reaches a line still standing,
// or a failure as its code came.
type PackLine = { key: TextKey; after?: string } | { said: string };

const lineText = (t: Translator, line: PackLine) => ('key' in line ? t.text(line.key) + (line.after ?? '') : line.said);

// A 160-pixel-wide PNG of the photo; a picture that cannot be read fails with the decoder's
// own message beside the code.
async function thumbnailOf(file: File): Promise<string> {
  const bitmap = await createImageBitmap(file).catch((failure: unknown) => {
    throw ownFailure('INVALID_IMAGE', failureText(failure));
  });
  const size = thumbnailSize(bitmap.width, bitmap.height);
  const canvas = document.createElement('canvas');
  canvas.width = size.width;
  canvas.height = size.height;
  const context = canvas.getContext('2d');
  if (context) {
    context.imageSmoothingQuality = 'high';
    context.drawImage(bitmap, 0, 0, size.width, size.height);
  }
  bitmap.close();
  const blob = await new Promise<Blob | null>((resolve) => canvas.toBlob(resolve, 'image/png'));
  if (!blob || blob.size === 0) throw ownFailure('PREVIEW_FAILED');
  return URL.createObjectURL(blob);
}

export function ModelPackManager({ inv, caseId, model, variant, revision, refresh, onOpen }: PackPanelProps) {
  const t = useTexts();
  const scope = { model, variant, revision };
  const [form, setForm] = useState<PackForm>({ packId: '', version: '1', category: 'PHYSICAL_BOARD', viewLevel: 'Overview', layer: 'UNKNOWN', side: 'UNKNOWN', source: '', rightsNote: '', rightsDeclared: false });
  const [selection, setSelection] = useState<SelectedImage[]>([]);
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState<PackLine | null>(null);
  const [status, setStatus] = useState<PackLine | null>(null);
  const [backupPath, setBackupPath] = useState('');
  const busyRef = useRef(false);
  const held = useRef<SelectedImage[]>([]);
  held.current = selection;
  useEffect(() => () => releaseAll(held.current), []);

  const change = (changes: Partial<PackForm>) => setForm((f) => ({ ...f, ...changes }));
  const begin = () => {
    busyRef.current = true;
    setBusy(true);
    setError(null);
    // A line of an earlier success is not left beside this action's outcome.
    setStatus(null);
  };
  const end = () => {
    busyRef.current = false;
    setBusy(false);
  };

  const choose = async (files: File[]) => {
    releaseAll(held.current);
    setSelection([]);
    setStatus(null);
    setError(null);
    if (packBatchTooLarge(files)) {
      setError({ key: 'pack.batchLimit' });
      return;
    }
    begin();
    const made: SelectedImage[] = [];
    const seen = new Set<string>();
    try {
      for (const file of files) {
        const typeFailure = packFileFailure(file.type, '', seen);
        if (typeFailure) throw ownFailure(typeFailure);
        const sha256 = await sha256Hex(new Uint8Array(await file.arrayBuffer()));
        const failure = packFileFailure(file.type, sha256, seen);
        if (failure) throw ownFailure(failure);
        seen.add(sha256);
        made.push({ file, title: file.webkitRelativePath || file.name, sha256, thumbnail: await thumbnailOf(file) });
      }
      setSelection(made);
    } catch (failure) {
      releaseAll(made);
      setError({ said: failureText(failure) });
    } finally {
      end();
    }
  };

  const importSelection = async () => {
    if (busyRef.current) return;
    begin();
    setStatus(null);
    try {
      // Each photo's Base64 text is made off the page's thread and travels as pieces.
      const texts = [];
      for (const image of selection) texts.push({ path: ['images', texts.length, 'base64'], pieces: await photoBase64Pieces(image.file) });
      const images = selection.map((image) => ({ sha256: image.sha256, title: image.title, base64: '' }));
      let reply: { asset_ids?: unknown } | null = null;
      try {
        reply = await prototypeDispatchWithPieces<{ asset_ids?: unknown }>('manual_pack_import', packImportRequest(caseId, scope, form, images), texts);
      } finally {
        // What the back end did store shows even after a failure.
        await refresh().catch(() => {});
      }
      setStatus({ key: 'pack.saved' });
      const ids = Array.isArray(reply?.asset_ids) ? reply.asset_ids : [];
      if (ids.length > 0) onOpen(String(ids[0]));
    } catch (failure) {
      setError({ said: failureText(failure) });
    } finally {
      end();
    }
  };

  const activate = async (version: Record<string, unknown>) => {
    begin();
    try {
      await prototypeDispatch('manual_pack_activate', { case_ref: caseId, actor: 'LOCAL_TECHNICIAN', pack_id: version.pack_id, version_entity: version.entity_id });
      await refresh();
      const ids = Array.isArray(version.asset_ids) ? version.asset_ids : [];
      if (ids.length > 0) onOpen(String(ids[0]));
    } catch (failure) {
      setError({ said: failureText(failure) });
    } finally {
      end();
    }
  };

  const backup = async (version: Record<string, unknown>) => {
    if (busyRef.current) return;
    begin();
    try {
      const reply = await invokeCommand<{ path?: unknown; sha256?: unknown }>('atlas_pack_backup', { packId: version.entity_id });
      setBackupPath(String(reply?.path ?? ''));
      setStatus({ key: 'pack.backupSaved', after: ` ${String(reply?.sha256 ?? '')}` });
    } catch (failure) {
      setError({ said: failureText(failure) });
    } finally {
      end();
    }
  };

  const restore = async (file: File) => {
    begin();
    try {
      if (file.size > PACK_RESTORE_LIMIT) throw ownFailure('PACK_LIMIT');
      await prototypeDispatch('manual_pack_import', packRestoreRequest(await file.text(), caseId, form.version, form.rightsDeclared));
      await refresh();
      setStatus({ key: 'pack.saved' });
    } catch (failure) {
      setError({ said: failureText(failure) });
    } finally {
      end();
    }
  };

  const filesOf = (input: HTMLInputElement) => {
    const files = [...(input.files ?? [])];
    input.value = '';
    return files;
  };
  const choice = (key: 'category' | 'viewLevel' | 'layer' | 'side', labelKey: 'pack.category' | 'pack.view' | 'pack.layer' | 'pack.side', values: readonly string[]) => (
    <label>
      {t.text(labelKey)}
      <select value={form[key]} onChange={(e) => change({ [key]: e.currentTarget.value })}>
        {values.map((v) => (
          <option key={v} value={v}>
            {named(t.lang, 'pack.', v)}
          </option>
        ))}
      </select>
    </label>
  );
  const field = (key: 'packId' | 'version' | 'source' | 'rightsNote', labelKey: 'pack.id' | 'pack.version' | 'pack.source' | 'pack.rights') => (
    <label>
      {t.text(labelKey)}
      <input value={form[key]} onInput={(e) => change({ [key]: e.currentTarget.value })} />
    </label>
  );
  const existing = new Set(inv.assets.map((a) => a.sha256));

  return (
    <details class="panel atlas-panel" data-testid="model-pack-manager">
      <summary>{t.text('pack.title')}</summary>
      <p>{[model, variant, revision].join(' · ')}</p>
      <p class="muted">{t.text('pack.manualOnly')}</p>
      <div class="atlas-grid">
        {field('packId', 'pack.id')}
        {field('version', 'pack.version')}
        {field('source', 'pack.source')}
        {field('rightsNote', 'pack.rights')}
        {choice('category', 'pack.category', PACK_CATEGORIES)}
        {choice('viewLevel', 'pack.view', PACK_VIEW_LEVELS)}
        {choice('layer', 'pack.layer', PACK_LAYERS)}
        {choice('side', 'pack.side', PACK_SIDES)}
      </div>
      <label class="atlas-check">
        <input type="checkbox" checked={form.rightsDeclared} onChange={(e) => change({ rightsDeclared: e.currentTarget.checked })} /> {t.text('pack.declare')}
      </label>
      <div class="atlas-row">
        <label>
          {t.text('pack.folder')}{' '}
          <input type="file" data-testid="pack-folder" accept="image/png,image/jpeg" multiple disabled={busy} {...{ webkitdirectory: true }} onChange={(e) => void choose(filesOf(e.currentTarget))} />
        </label>
        <label>
          {t.text('pack.files')}{' '}
          <input type="file" data-testid="pack-files" accept="image/png,image/jpeg" multiple disabled={busy} onChange={(e) => void choose(filesOf(e.currentTarget))} />
        </label>
      </div>
      <div class="pack-preview">
        {selection.map((image) => (
          <figure key={image.sha256}>
            <img src={image.thumbnail} alt="" width={160} />
            <figcaption>
              {image.title}
              <br />
              {image.sha256.slice(0, 16)} {existing.has(image.sha256) ? t.text('pack.existing') : ''}
            </figcaption>
          </figure>
        ))}
      </div>
      <button type="button" class="primary-button" data-testid="pack-import" disabled={packImportDisabled(busy, selection.length, caseId, model, form)} onClick={() => void importSelection()}>
        {t.text('pack.import')}
      </button>
      <FailureLine label={t.text('pack.error')} error={error ? lineText(t, error) : ''} />
      {status && <p role="status">{lineText(t, status)}</p>}
      <p class="technical" data-testid="pack-backup-path">
        {backupPath}
      </p>
      <h3>{t.text('pack.versions')}</h3>
      {packVersions(inv.events, scope).map((version) => (
        <div class="atlas-row" key={String(version.entity_id)} data-pack-version={String(version.entity_id)}>
          <span>{[String(version.pack_id ?? ''), String(version.version ?? ''), String(Array.isArray(version.asset_ids) ? version.asset_ids.length : 0)].join(' · ')}</span>
          <button type="button" class="ghost-button" disabled={busy} onClick={() => void activate(version)}>
            {t.text('pack.activate')}
          </button>
          <button type="button" class="ghost-button" disabled={busy} onClick={() => void backup(version)}>
            {t.text('pack.backup')}
          </button>
        </div>
      ))}
      <label>
        {t.text('pack.restore')}{' '}
        <input type="file" data-testid="pack-restore" accept="application/json,.json" disabled={busy || !form.rightsDeclared || caseId === ''} onChange={(e) => {
          const [file] = filesOf(e.currentTarget);
          if (file) void restore(file);
        }} />
      </label>
    </details>
  );
}
