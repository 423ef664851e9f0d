// A board photo on its way to the back end without stopping the page. Its Base64 text is
// made one piece of the file at a time in a worker thread (a 64 MiB photo is 85 MiB of
// Base64; built with btoa on the page's thread it held the page for seconds, and even the
// file reader's data addresses are encoded on the page's thread). The pieces then travel as
// they are, as Blobs (prototypeDispatchWithBase64), so neither the whole text nor its bytes
// are ever put together on the page's thread.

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

// The worker's whole program, as text: it is started from a Blob address, so it must not
// depend on anything the bundler would rename or move.
const WORKER_SOURCE = `
self.onmessage = (event) => {
  const { file, pieceBytes } = event.data;
  try {
    const reader = new FileReaderSync();
    for (let start = 0; start < file.size; start += pieceBytes) {
      const address = reader.readAsDataURL(file.slice(start, start + pieceBytes));
      // As a Blob: turning text into a Blob's bytes is the slow step, and it happens here.
      const piece = new Blob([address.slice(address.indexOf(',') + 1)]);
      self.postMessage({ piece, fraction: Math.min(1, (start + pieceBytes) / file.size) });
    }
    self.postMessage({ done: true });
  } catch (error) {
    self.postMessage({ failed: String(error) });
  }
};
`;

type WorkerReply = { piece: Blob; fraction: number } | { done: true } | { failed: string };

function piecesInWorker(file: Blob, onProgress: (fraction: number) => void): Promise<Blob[]> {
  const address = URL.createObjectURL(new Blob([WORKER_SOURCE], { type: 'text/javascript' }));
  const worker = new Worker(address);
  URL.revokeObjectURL(address);
  const pieces: Blob[] = [];
  return new Promise<Blob[]>((resolve, reject) => {
    worker.onmessage = (event: MessageEvent<WorkerReply>) => {
      const reply = event.data;
      if ('piece' in reply) {
        pieces.push(reply.piece);
        onProgress(reply.fraction);
        return;
      }
      worker.terminate();
      if ('done' in reply) {
        onProgress(1);
        resolve(pieces);
      } else {
        reject(new Error(`The photo could not be read: ${reply.failed}`));
      }
    };
    worker.onerror = (event) => {
      worker.terminate();
      reject(new Error(`The photo could not be read: ${event.message}`));
    };
    worker.postMessage({ file, pieceBytes: PIECE_BYTES });
  });
}

// The photo's Base64 pieces made in a worker where the page can start one, else (a page
// without workers, the tests) with the file reader on the page's thread.
export function photoBase64Pieces(file: Blob, onProgress: (fraction: number) => void = () => {}): Promise<BlobPart[]> {
  if (typeof Worker === 'function' && typeof URL.createObjectURL === 'function') return piecesInWorker(file, onProgress);
  return base64Pieces(file, onProgress);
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
