import { beforeEach, describe, expect, it } from 'vitest';
import {
  chooseOwnerPhoto,
  forgetOwnerPhotoManifest,
  illustrationComponentOf,
  loadOwnerPhotoEntries,
  ownerPhotoCaption,
  ownerPhotoEntries,
  ownerPhotoSlug,
} from './componentPhotos';
import { photoManifest } from '../../scripts/triage-photos.mjs';

describe('part labels', () => {
  it.each([
    ['Cụm cáp chân sạc', 'charging_port_flex', 'charging_port_flex'],
    ['Cáp sạc không dây (kính lưng)', 'wireless_charging_flex', 'wireless_charging_flex'],
    ['Cảm biến tiệm cận / Face ID', 'front_sensor_flex', 'front_sensor_flex'],
    ['Cáp nút nguồn', 'power_button_flex', 'power_volume_flex'],
    ['Cáp phím âm lượng', 'volume_flex', 'power_volume_flex'],
    ['Cảm biến áp suất', 'charging_port_flex', 'charging_port_flex'],
    ['Pin', 'battery', 'battery'],
    ['Pin zin', 'battery', 'battery'],
    ['Dữ liệu pin', 'battery', 'battery'],
    ['Pinout bo', null, null],
    ['Socket pin (battery)', null, 'battery'],
    ['Socket pin dữ liệu pin', null, 'battery'],
    ['socket pin main', null, null],
    ['Cáp micro / flash', 'mic_flash_flex', 'rear_mic_flex'],
    ['Đèn flash', 'mic_flash_flex', null],
    ['Cụm mic', 'mic_flash_flex', 'rear_mic_flex'],
    ['mic2 đáy', 'mic_flash_flex', 'rear_mic_flex'],
    ['Mica lưng', null, null],
    ['Loa trong (loa thoại)', 'earpiece', 'loudspeaker'],
    ['Loa ngoài', 'loudspeaker', 'loudspeaker'],
    ['Motor rung (Taptic)', 'taptic_engine', 'taptic_engine'],
    ['Camera trước', 'front_camera', 'camera_module'],
    ['Camera sau', 'rear_camera', 'camera_module'],
    ['Màn hình', 'display', null],
    ['Module / anten WiFi', 'wifi_antenna', null],
    ['IC nguồn', null, null],
  ])('%s → photo %s, drawing %s', (label, slug, component) => {
    expect(ownerPhotoSlug(label)).toBe(slug);
    expect(illustrationComponentOf(label)).toBe(component);
  });

  it('reads a label typed with combining marks like its composed form', () => {
    expect(ownerPhotoSlug('Cụm cáp chân sạc'.normalize('NFD'))).toBe('charging_port_flex');
  });
});

const shipped = photoManifest().assets;
const entry = (over: Record<string, unknown>) => ({ ...shipped[0], ...over });

describe('owner photo choice', () => {
  it('finds the shipped photo of the exact model and none for a model without one', () => {
    expect(chooseOwnerPhoto(shipped, 'iPhone11,6', 'charging_port_flex')?.path).toBe('/triage-images/iPhone11-6__charging_port_flex.jpg');
    expect(chooseOwnerPhoto(shipped, 'iPhone11,2', 'charging_port_flex')).toBeNull();
    expect(chooseOwnerPhoto(shipped, null, 'charging_port_flex')).toBeNull();
    expect(chooseOwnerPhoto(shipped, 'iPhone11,6', null)).toBeNull();
  });

  it.each([
    ['a path outside the folder', { path: '/assets/iPhone10-3__charging_port_flex.jpg' }],
    ['a GIF', { path: '/triage-images/iPhone10-3__charging_port_flex.gif' }],
    ['a path with a folder', { path: '/triage-images/x/../y.jpg' }],
    ['other rights', { rights: 'SOMEONE_ELSES' }],
    ['another model', { model_identifier: 'iPhone10,6' }],
  ])('never chooses %s', (_, over) => {
    expect(chooseOwnerPhoto([entry(over)], 'iPhone10,3', 'charging_port_flex')).toBeNull();
  });

  it('takes an exact photo before a reference photo, and a reference photo only when asked', () => {
    const reference = entry({ exact_model: false, path: '/triage-images/ref.png' });
    const exact = entry({ path: '/triage-images/exact.webp' });
    expect(chooseOwnerPhoto([reference, exact], 'iPhone10,3', 'charging_port_flex')?.path).toBe('/triage-images/exact.webp');
    expect(chooseOwnerPhoto([reference], 'iPhone10,3', 'charging_port_flex')).toBeNull();
    expect(chooseOwnerPhoto([reference], 'iPhone10,3', 'charging_port_flex', false)?.path).toBe('/triage-images/ref.png');
  });
});

describe('owner photo manifest', () => {
  beforeEach(forgetOwnerPhotoManifest);

  const reply = (body: unknown, ok = true) => async () => ({ ok, json: async () => body }) as Response;

  it.each([
    ['schema 2', reply({ schema_version: 2, assets: shipped }), 0],
    ['a failed reply', reply({ schema_version: 1, assets: shipped }, false), 0],
    ['assets that are not a list', reply({ schema_version: 1, assets: {} }), 0],
    ['a network failure', async () => Promise.reject(new TypeError('offline')), 0],
    ['the shipped manifest', reply(photoManifest()), 66],
  ])('%s gives %i entries', async (_, fetcher, count) => {
    expect(await loadOwnerPhotoEntries(fetcher as typeof fetch)).toHaveLength(count);
  });

  it('is fetched once for the life of the page', async () => {
    let calls = 0;
    const fetcher = (async () => {
      calls += 1;
      return { ok: true, json: async () => photoManifest() };
    }) as unknown as typeof fetch;
    await Promise.all([loadOwnerPhotoEntries(fetcher), loadOwnerPhotoEntries(fetcher)]);
    await loadOwnerPhotoEntries(fetcher);
    expect(calls).toBe(1);
  });

  it('counts a manifest that is not an object as empty', () => {
    expect(ownerPhotoEntries(null)).toEqual([]);
    expect(ownerPhotoEntries([1])).toEqual([]);
  });
});

describe('photo captions', () => {
  it('calls a drawn stand-in an illustration, and only a real photo of the exact model a photo of it', () => {
    expect(photoManifest().assets.every((entry) => entry.stand_in === true)).toBe(true);
    expect(ownerPhotoCaption({ exact_model: true, stand_in: true })).toBe('Hình minh họa · không phải ảnh chụp linh kiện thật');
    expect(ownerPhotoCaption({ exact_model: true })).toBe('Ảnh VKR · đúng model');
    expect(ownerPhotoCaption({ exact_model: false })).toBe('Ảnh tham khảo · chưa xác minh đúng model');
  });
});
