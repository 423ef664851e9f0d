// Fault reference entries per model, variant and revision, searchable, with draft links to
// panic signatures. Everything shown is an unverified reference.
import { useState } from 'preact/hooks';
import { prototypeDispatch } from '../../bridge';
import { useTexts } from '../../i18n/LanguageContext';
import type { TextKey } from '../../i18n/localization';
import { text, type AtlasRecord } from './atlasModel';
import type { PackPanelProps } from './ModelPackManager';
import { FailureLine, failureText, named } from './ownerUi';
import { FAULT_FIELDS, USAGE_SCOPES, emptyFaultForm, faultEntries, faultSaveRequest, formFromEntry, scopeMatches, type FaultForm } from './panels';

export interface FaultLibraryProps extends PackPanelProps {
  assetId: string;
}

const fieldLabel = (field: string): TextKey => `fault.${field}` as TextKey;

function DorerLinkForm({ entry, caseId, onSave }: { entry: AtlasRecord; caseId: string; onSave: (data: Record<string, unknown>) => Promise<void> }) {
  const t = useTexts();
  const [signature, setSignature] = useState('');
  const [provenance, setProvenance] = useState('');
  return (
    <details>
      <summary>{t.text('fault.dorerLink')}</summary>
      <form
        onSubmit={(e) => {
          e.preventDefault();
          void onSave({ case_ref: caseId, actor: 'LOCAL_TECHNICIAN', fault_entity: entry.entity_id, dorer_signature: signature, provenance });
        }}
      >
        <label>
          {t.text('fault.signature')}
          <input required value={signature} onInput={(e) => setSignature(e.currentTarget.value)} />
        </label>
        <label>
          {t.text('fault.provenance')}
          <input required value={provenance} onInput={(e) => setProvenance(e.currentTarget.value)} />
        </label>
        <button type="submit" class="ghost-button">
          {t.text('fault.saveDraft')}
        </button>
      </form>
    </details>
  );
}

export function FaultLibrary({ inv, caseId, model, variant, revision, refresh, onOpen, assetId }: FaultLibraryProps) {
  const t = useTexts();
  const scope = { model, variant, revision };
  const [search, setSearch] = useState('');
  const [form, setForm] = useState<FaultForm>(emptyFaultForm);
  const [images, setImages] = useState<string[]>([]);
  const [error, setError] = useState('');
  const [busy, setBusy] = useState(false);
  const entries = faultEntries(inv.events, scope, search);
  const candidates = inv.assets.filter((a) => scopeMatches(inv, a, scope));

  const save = async () => {
    if (busy) return;
    setBusy(true);
    setError('');
    try {
      await prototypeDispatch('manual_fault_save', faultSaveRequest(form, caseId, scope, images));
      await refresh();
    } catch (failure) {
      setError(failureText(failure));
    } finally {
      setBusy(false);
    }
  };

  const saveLink = async (data: Record<string, unknown>) => {
    setError('');
    try {
      await prototypeDispatch('manual_fault_dorer_link', data);
      await refresh();
    } catch (failure) {
      setError(failureText(failure));
    }
  };

  const loadRevision = (entry: AtlasRecord) => {
    const loaded = formFromEntry(entry);
    setForm(loaded.form);
    setImages(loaded.assetIds);
  };

  const line = (key: TextKey, value: unknown) => (
    <p>
      <strong>{t.text(key)}</strong>: {text(value) !== '' ? text(value) : t.text('fault.unknown')}
    </p>
  );

  return (
    <details class="panel atlas-panel" data-testid="fault-library">
      <summary>{t.text('fault.title')}</summary>
      <p class="muted">{t.text('fault.manualOnly')}</p>
      <p class="warning">{t.text('fault.limits')}</p>
      <label>
        {t.text('fault.search')}
        <input data-testid="fault-search" value={search} onInput={(e) => setSearch(e.currentTarget.value)} />
      </label>
      <p>{[model, variant, revision].join(' · ')}</p>
      <FailureLine label={t.text('fault.error')} error={error} code />
      <details class="fault-editor">
        <summary>{t.text('fault.edit')}</summary>
        <div class="atlas-grid">
          {FAULT_FIELDS.map((field) => (
            <label key={field}>
              {t.text(fieldLabel(field))}
              {field === 'nets' ? (
                <textarea data-fault-field={field} value={form.nets} onInput={(e) => setForm((f) => ({ ...f, nets: e.currentTarget.value }))} />
              ) : (
                <input data-fault-field={field} value={form[field]} onInput={(e) => setForm((f) => ({ ...f, [field]: e.currentTarget.value }))} />
              )}
            </label>
          ))}
          <label>
            {t.text('fault.usage_scope')}
            <select value={form.usage_scope} onChange={(e) => setForm((f) => ({ ...f, usage_scope: e.currentTarget.value }))}>
              {USAGE_SCOPES.map((v) => (
                <option key={v} value={v}>
                  {named(t.lang, 'fault.', v)}
                </option>
              ))}
            </select>
          </label>
        </div>
        <p class="muted">{t.text('fault.rightsNote')}</p>
        {candidates.map((asset) => (
          <label class="atlas-check" key={asset.id}>
            <input
              type="checkbox"
              checked={images.includes(asset.id)}
              onChange={(e) => {
                const on = e.currentTarget.checked;
                setImages((held) => (on ? [...held, asset.id] : held.filter((id) => id !== asset.id)));
              }}
            />{' '}
            {asset.id === assetId ? t.text('fault.currentImage') : String(asset.sha256 ?? '').slice(0, 16)}
          </label>
        ))}
        <button type="button" class="primary-button" data-testid="fault-save" disabled={busy || caseId === '' || model === ''} onClick={() => void save()}>
          {t.text('fault.save')}
        </button>
      </details>
      {entries.length === 0 && <p class="muted">{t.text('fault.empty')}</p>}
      {entries.map((entry) => (
        <article class="fault-card" key={String(entry.entity_id)} data-fault-entry={String(entry.entry_key ?? '')}>
          <h4>{[text(entry.category), text(entry.title)].join(' · ')}</h4>
          <p class="muted">{t.text('fault.research')}</p>
          {line('fault.symptom', entry.symptom)}
          {line('fault.fault_hypothesis', entry.fault_hypothesis)}
          {line('fault.circuit_reference', entry.circuit_reference)}
          {line('fault.claimed_repair_solution', entry.claimed_repair_solution)}
          <p>
            {t.text('fault.nets')}: {Array.isArray(entry.nets) ? entry.nets.map(String).join(' · ') : ''}
          </p>
          <p>
            {t.text('fault.provenance')}: {text(entry.provenance)}
          </p>
          <p>
            {t.text('fault.usage_scope')}: {named(t.lang, 'fault.', text(entry.usage_scope))}
          </p>
          {(Array.isArray(entry.asset_ids) ? entry.asset_ids.map(String) : []).map((id) => (
            <button type="button" class="ghost-button" key={id} onClick={() => onOpen(id)}>
              {`${t.text('fault.openImage')} ${id.slice(-8)}`}
            </button>
          ))}
          <button type="button" class="ghost-button" onClick={() => loadRevision(entry)}>
            {t.text('fault.loadRevision')}
          </button>
          <DorerLinkForm entry={entry} caseId={caseId} onSave={saveLink} />
        </article>
      ))}
    </details>
  );
}
