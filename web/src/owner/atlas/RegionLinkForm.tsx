// Links a region drawn on the photo to a detail photo of the same board, and draws the
// saved links as frames that open it.
import { createPortal } from 'preact/compat';
import { useState } from 'preact/hooks';
import { prototypeDispatch } from '../../bridge';
import { useTexts } from '../../i18n/LanguageContext';
import type { Inventory } from './atlasModel';
import { FailureLine, failureText, useHostElement } from './ownerUi';
import { assetTitle, imageLinkRequest, imageLinks, linkFrame, linkRegions, linkTargets } from './panels';

export interface RegionLinkFormProps {
  assetId: string;
  caseId: string;
  width: number;
  height: number;
  inv: Inventory;
  onOpen: (assetId: string) => void;
  refresh: () => Promise<void>;
}

export function RegionLinkForm({ assetId, caseId, width, height, inv, onOpen, refresh }: RegionLinkFormProps) {
  const t = useTexts();
  const host = useHostElement();
  const [region, setRegion] = useState('');
  const [target, setTarget] = useState('');
  const [label, setLabel] = useState('');
  const [error, setError] = useState('');
  const [busy, setBusy] = useState(false);
  const regions = linkRegions(inv.events, caseId, assetId);
  const links = imageLinks(inv.events, caseId, assetId);
  const targets = linkTargets(inv, assetId);
  const chosen = regions.find((r) => r.id === region);

  const save = async () => {
    if (busy || !chosen) return;
    setBusy(true);
    setError('');
    try {
      await prototypeDispatch('manual_image_link', imageLinkRequest(caseId, assetId, target, label, chosen));
      await refresh();
    } catch (failure) {
      setError(failureText(failure));
    } finally {
      setBusy(false);
    }
  };

  const form = (
    <details class="panel region-link-form" data-testid="image-region-link-form">
      <summary>{t.text('link.title')}</summary>
      <p class="muted">{t.text('link.manual')}</p>
      <label>
        {t.text('link.region')}
        <select value={region} onChange={(e) => setRegion(e.currentTarget.value)}>
          <option value="">{t.text('link.choose')}</option>
          {regions.map((r, i) => (
            <option key={r.id} value={r.id}>
              {`${i + 1} · ${r.type}`}
            </option>
          ))}
        </select>
      </label>
      <label>
        {t.text('link.target')}
        <select value={target} onChange={(e) => setTarget(e.currentTarget.value)}>
          <option value="">{t.text('link.choose')}</option>
          {targets.map((a) => (
            <option key={a.id} value={a.id}>
              {assetTitle(inv.events, a)}
            </option>
          ))}
        </select>
      </label>
      <label>
        {t.text('link.label')}
        <input value={label} onInput={(e) => setLabel(e.currentTarget.value)} />
      </label>
      <button type="button" class="primary-button" disabled={busy || !chosen || target === '' || label === ''} onClick={() => void save()}>
        {t.text('link.save')}
      </button>
      <FailureLine label={t.text('link.error')} error={error} />
    </details>
  );

  return (
    <>
      {host && createPortal(form, host)}
      <svg class="region-link-layer" viewBox={`0 0 ${width} ${height}`} preserveAspectRatio="none">
        {links.map((link) => {
          const frame = linkFrame(link.region, width, height);
          if (!frame) return null;
          const open = (event: Event) => {
            event.stopPropagation();
            onOpen(String(link.target_asset_id ?? ''));
          };
          return (
            <rect key={String(link.entity_id)} data-image-link={String(link.entity_id)} x={frame.x} y={frame.y} width={frame.w} height={frame.h}
              fill="none" stroke="#ffdd77" stroke-width="1" vector-effect="non-scaling-stroke" onPointerDown={(e) => e.stopPropagation()} onClick={open}>
              <title>{`${String(link.title ?? '')} — ${t.text('link.unverified')}`}</title>
            </rect>
          );
        })}
      </svg>
    </>
  );
}
