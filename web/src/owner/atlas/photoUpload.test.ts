import { describe, expect, it } from 'vitest';
import { argumentsBodyWithPieces } from '../../bridge';
import { base64Pieces, type PieceEncoder } from './photoUpload';

const ALPHABET = 'ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/';

// RFC 4648 Base64, written out: the reference the pieces must join to.
function referenceBase64(bytes: Uint8Array): string {
  const out: string[] = [];
  for (let i = 0; i < bytes.length; i += 3) {
    const n = (bytes[i] << 16) | ((bytes[i + 1] ?? 0) << 8) | (bytes[i + 2] ?? 0);
    out.push(ALPHABET[(n >> 18) & 63], ALPHABET[(n >> 12) & 63]);
    out.push(i + 1 < bytes.length ? ALPHABET[(n >> 6) & 63] : '=', i + 2 < bytes.length ? ALPHABET[n & 63] : '=');
  }
  return out.join('');
}

// Node has no FileReader: the reference encoder stands in for it.
const encode: PieceEncoder = async (piece) => referenceBase64(new Uint8Array(await piece.arrayBuffer()));

function bytesOf(length: number): Uint8Array<ArrayBuffer> {
  const bytes = new Uint8Array(new ArrayBuffer(length));
  for (let i = 0; i < length; i += 1) bytes[i] = (i * 7919) % 256;
  return bytes;
}

describe('base64Pieces', () => {
  it('has a reference that agrees with btoa', () => {
    const bytes = bytesOf(1000);
    expect(referenceBase64(bytes.subarray(0, 998))).toBe(btoa(String.fromCharCode(...bytes.subarray(0, 998))));
    expect(referenceBase64(bytes.subarray(0, 999))).toBe(btoa(String.fromCharCode(...bytes.subarray(0, 999))));
  });

  it('joins to the Base64 of the whole photo, padded only at its end, with the fraction done after each piece', async () => {
    const pieceBytes = 6;
    for (const length of [0, 1, 2, 3, 5, 6, 7, 13, 600]) {
      const bytes = bytesOf(length);
      const fractions: number[] = [];
      const pieces = await base64Pieces(new Blob([bytes]), (fraction) => fractions.push(fraction), encode, pieceBytes);
      expect(pieces.join(''), `length ${length}`).toBe(referenceBase64(bytes));
      expect(pieces.slice(0, -1).some((piece) => piece.includes('=')), `length ${length}`).toBe(false);
      expect(pieces).toHaveLength(Math.ceil(length / pieceBytes));
      expect(fractions.at(-1)).toBe(1);
      expect([...fractions].sort((a, b) => a - b)).toEqual(fractions);
    }
  });
});

describe('argumentsBodyWithPieces', () => {
  it('puts the pieces in place of the member, as JSON of the whole arguments would', async () => {
    const args = { request: { action: 'manual_import', data: { title: 'board "top".jpg', base64: '', rights_declared: true } } };
    const body = argumentsBodyWithPieces(args, [{ path: ['request', 'data', 'base64'], pieces: ['QUJD', 'REVG', 'Rw=='] }]);
    expect(JSON.parse(await body.text())).toEqual({
      request: { action: 'manual_import', data: { title: 'board "top".jpg', base64: 'QUJDREVGRw==', rights_declared: true } },
    });
    // The caller's arguments are left as they were.
    expect(args.request.data.base64).toBe('');
  });

  it('places several members, in arrays too, whatever order they are named in', async () => {
    const args = { images: [{ base64: '', title: 'a' }, { base64: '', title: 'b' }], note: 'x' };
    const body = argumentsBodyWithPieces(args, [
      { path: ['images', 1, 'base64'], pieces: [new Blob(['Qg=='])] },
      { path: ['images', 0, 'base64'], pieces: ['QU', 'E='] },
    ]);
    expect(JSON.parse(await body.text())).toEqual({ images: [{ base64: 'QUE=', title: 'a' }, { base64: 'Qg==', title: 'b' }], note: 'x' });
  });
});
