// The development photo intake and the photos it loaded; inert outside development.
import type { ComponentChildren } from 'preact';
import { useEffect, useState } from 'preact/hooks';
import { useTexts } from '../i18n/LanguageContext';
import { sha256Hex } from './illustrationCheck';
import { checkIntake, isDevelopmentAddress, QA_CATALOG, QA_PHOTOS, type IntakeFile } from './qaPhotos';

interface LoadedPhoto {
  url: string;
  file: string;
}

// One registry for the page, keyed by model and component, with a change counter views follow.
const registry = new Map<string, LoadedPhoto>();
let changes = 0;
const listeners = new Set<(change: number) => void>();

function replaceRegistry(photos: Array<{ key: string; file: IntakeFile }>): void {
  for (const loaded of registry.values()) URL.revokeObjectURL(loaded.url);
  registry.clear();
  for (const { key, file } of photos) registry.set(key, { url: URL.createObjectURL(new Blob([file.bytes.slice()])), file: file.name });
  changes += 1;
  listeners.forEach((listener) => listener(changes));
}

function inDevelopment(): boolean {
  return typeof location !== 'undefined' && isDevelopmentAddress(location);
}

function useRegistryChanges(): number {
  const [change, setChange] = useState(changes);
  useEffect(() => {
    listeners.add(setChange);
    return () => void listeners.delete(setChange);
  }, []);
  return change;
}

export function QaPhotoImport() {
  if (!inDevelopment()) return null;
  return <DevelopmentIntake />;
}

function DevelopmentIntake() {
  const t = useTexts();
  const [status, setStatus] = useState(t.phrase('QA photos not loaded', 'Chưa nạp ảnh QA'));
  const loaded = useRegistryChanges() > 0 && registry.size === QA_PHOTOS.length;

  const importFiles = async (files: IntakeFile[]) => {
    const result = await checkIntake(files, (bytes) => sha256Hex(bytes.slice()));
    if (!result.ok) {
      setStatus(`QA BLOCKED: ${result.reason}`);
      return;
    }
    replaceRegistry(result.photos);
    setStatus(t.phrase('4/4 QA images loaded — rights unverified', 'Đã nạp 4/4 ảnh QA — chưa xác minh quyền sử dụng'));
  };

  useEffect(() => {
    void (async () => {
      try {
        const names = [QA_CATALOG, ...QA_PHOTOS.map((photo) => photo.file)];
        const files: IntakeFile[] = [];
        for (const name of names) {
          const reply = await fetch(`/__vkr_qa_photos__/${encodeURIComponent(name)}`, { cache: 'no-store' });
          if (!reply.ok || reply.headers.get('X-VKR-QA-Only') !== 'true') throw new Error('DEV_QA_ENDPOINT_UNAVAILABLE');
          files.push({ name, bytes: new Uint8Array(await reply.arrayBuffer()) });
        }
        await importFiles(files);
      } catch {
        setStatus('QA_AUTO_BLOCKED: DEV_QA_ENDPOINT_UNAVAILABLE');
      }
    })();
  }, []);

  return (
    <div class="qa-photo-import" data-testid="qa-photo-import">
      <p>{t.phrase('QA component photos — automatic loading', 'Ảnh linh kiện QA — tự nạp từ thư mục nghiên cứu')}</p>
      {!loaded && (
        <input
          type="file"
          multiple
          accept=".json,.jpg,.jpeg,.png,.webp"
          data-testid="qa-photo-files"
          onChange={async (event) => {
            const chosen = Array.from((event.currentTarget as HTMLInputElement).files ?? []);
            await importFiles(await Promise.all(chosen.map(async (file) => ({ name: file.name, bytes: new Uint8Array(await file.arrayBuffer()) }))));
          }}
        />
      )}
      <p class="muted">{status}</p>
    </div>
  );
}

export interface ModelPhotoProps {
  model: string | null;
  componentId: string;
  groupLabel: string;
  children: ComponentChildren;
}

export function ModelPhoto({ model, componentId, groupLabel, children }: ModelPhotoProps) {
  const t = useTexts();
  useRegistryChanges();
  const photo = inDevelopment() && model ? registry.get(`${model}|${componentId}`) : undefined;
  if (!photo) return <>{children}</>;
  const pressure = /áp suất|pressure/i.test(groupLabel);
  return (
    <figure class="qa-model-photo" data-testid="qa-model-photo" data-status="QA_UNVERIFIED" data-model={model} data-component-id={componentId}>
      <img src={photo.url} alt={t.phrase('Unverified QA reference image', 'Ảnh tham khảo QA chưa xác minh')} />
      <figcaption>
        {pressure
          ? t.phrase('Charging assembly; pressure sensor location unverified', 'Ảnh cụm cáp sạc; chưa xác minh vị trí cảm biến áp suất')
          : t.phrase('Filename-matched QA image; model and rights unverified', 'Ảnh QA theo tên file; model và quyền sử dụng chưa xác minh')}
      </figcaption>
    </figure>
  );
}
