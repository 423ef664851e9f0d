import { describe, expect, it } from 'vitest';
import { checkIntake, isDevelopmentAddress, isValidPhotoFormat, QA_CATALOG, QA_PHOTOS } from './qaPhotos';

const jpegOf = (size: number) => Uint8Array.from({ length: size }, (_, i) => [0xff, 0xd8, 0xff][i] ?? 0);
const webpOf = (size: number) => Uint8Array.from({ length: size }, (_, i) => 'RIFF\0\0\0\0WEBP'.charCodeAt(i) || 0);

describe('development photo intake', () => {
  it.each([
    [{ hostname: '127.0.0.1', port: '14371', protocol: 'http:' }, true],
    [{ hostname: '127.0.0.1', port: '14371', protocol: 'https:' }, true],
    [{ hostname: '127.0.0.1', port: '47615', protocol: 'http:' }, false],
    [{ hostname: 'localhost', port: '14371', protocol: 'http:' }, false],
    [{ hostname: '127.0.0.1', port: '14371', protocol: 'file:' }, false],
  ])('%j is the development address: %s', (where, expected) => {
    expect(isDevelopmentAddress(where)).toBe(expected);
  });

  it.each([
    ['a.jpg', jpegOf(24), true],
    ['a.jpg', jpegOf(23), false],
    ['a.JPEG', jpegOf(100), true],
    ['a.webp', webpOf(24), true],
    ['a.png', jpegOf(24), false],
    ['a.gif', jpegOf(24), false],
  ])('%s of %i bytes', (name, bytes, valid) => {
    expect(isValidPhotoFormat(name, bytes)).toBe(valid);
  });

  const digest = async (bytes: Uint8Array) => `len${bytes.length}`;
  const photos = QA_PHOTOS.map((photo, i) => ({ name: photo.file, bytes: photo.file.endsWith('.jpg') ? jpegOf(30 + i) : webpOf(30 + i) }));
  const catalog = (over: Record<string, unknown> = {}) => ({
    name: QA_CATALOG,
    bytes: new TextEncoder().encode(
      JSON.stringify({
        schema_version: 1,
        purpose: 'QA_IMAGE_INTAKE_ONLY',
        images: QA_PHOTOS.map((photo, i) => ({
          model_claimed: photo.model,
          component_id: photo.component,
          filename: photo.file,
          model_verified: false,
          rights_status: 'PENDING_REVIEW',
          technical_mapping: 'PENDING_REVIEW',
          release_approved: false,
          bytes: 30 + i,
          sha256: `len${30 + i}`,
          ...over,
        })),
      }),
    ),
  });

  it('accepts the catalog with its four photos and names the first failure otherwise', async () => {
    expect((await checkIntake([catalog(), ...photos], digest)).ok).toBe(true);
    expect(await checkIntake(photos, digest)).toEqual({ ok: false, reason: 'CATALOG_MISSING' });
    expect(await checkIntake([catalog(), ...photos.slice(1)], digest)).toEqual({ ok: false, reason: 'SELECT_CATALOG_AND_FOUR_IMAGES' });
    expect(await checkIntake([catalog({ release_approved: true }), ...photos], digest)).toEqual({ ok: false, reason: 'QA_STATUS_OR_NAME_MISMATCH' });
    expect(await checkIntake([catalog({ sha256: 'other' }), ...photos], digest)).toEqual({ ok: false, reason: 'PHOTO_SHA256_MISMATCH' });
  });
});
