// A board photo on its way to the back end without stopping the page. Its Base64 text is
// made by the browser's own file reader, one piece of the file at a time, off the page's
// thread (a 64 MiB photo is 85 MiB of Base64; built with btoa on the page's thread it held
// the page for seconds). The pieces then travel as they are (prototypeDispatchWithBase64),
// so the whole text is never put together on the page.

// A multiple of 3 bytes, so that the pieces' Base64 texts join without padding inside.
export const PIECE_BYTES = 3 * 1024 * 1024;

export type PieceEncoder = (piece: Blob) => Promise<string>;

// The browser's reader writes a data address, "data:<type>;base64," and the text.
export const readAsBase64: PieceEncoder = (piece) =>
  new Promise((resolve, reject) => {
    const reader = new FileReader();
    reader.onload = () => {
      const address = String(reader.result);
      resolve(address.slice(address.indexOf(',') + 1));
    };
    reader.onerror = () => reject(reader.error ?? new Error('The photo could not be read'));
    reader.readAsDataURL(piece);
  });

// The Base64 text of `file` as pieces, in order; `onProgress` hears the fraction done after
// every piece.
export async function base64Pieces(
  file: Blob,
  onProgress: (fraction: number) => void = () => {},
  encode: PieceEncoder = readAsBase64,
  pieceBytes: number = PIECE_BYTES,
): Promise<string[]> {
  if (pieceBytes <= 0 || pieceBytes % 3 !== 0) throw new Error('A piece must be a whole number of 3-byte groups');
  const pieces: string[] = [];
  for (let start = 0; start < file.size; start += pieceBytes) {
    pieces.push(await encode(file.slice(start, start + pieceBytes)));
    onProgress(Math.min(1, (start + pieceBytes) / file.size));
  }
  onProgress(1);
  return pieces;
}

// What the import shows while one of several chosen photos travels.
export interface ImportProgress {
  readonly name: string;
  readonly index: number; // from 1
  readonly count: number;
  // Preparing the text (with the fraction done), then waiting for the back end to check,
  // decode and store the photo (no fraction: the bar runs without a value).
  readonly phase: 'preparing' | 'storing';
  readonly fraction: number;
}
