// The literal facts of a panic report that the inspection card's detail section lists
// whatever family the headline found: the panic line, the addresses it names, the task
// that panicked, the iOS build and the report's own time. Each is read as it stands in the
// analysis; nothing is inferred, and a fact the report does not hold is left out.
import { evidenceTextOf } from '../knowledge/preamble';
import { deviceInfoOf, isIosBuild, objectOf, ocrObservationOf, textOf, type Report } from '../knowledge/values';
import type { RawLine } from './inspectionReading';

export interface PanicDetail {
  label: string;
  text: string;
}

export const PANIC_LINE_LABEL = 'Dòng panic';

const LINE_BREAK = /\r\n|\r|\n|\\n/;
const CALLER = /\bcaller\s+(0x[0-9a-f]+)/i;
const PC = /\bpc(?:\s*[=:]\s*|\s+)(0x[0-9a-f]+)/i;
const FAR = /\bfar(?:\s*[=:]\s*|\s+)(0x[0-9a-f]+)/i;
const PANICKED_TASK = /Panicked task\s+0x[0-9a-f]+:[^\r\n]*?\bpid\s+(\d+):\s*([^\r\n]+)/i;
// The message of a panic line: what follows the "panic(cpu N caller 0x…): " prefix, up to
// the first colon, " -- ", comma or full stop that starts its particulars.
const PANIC_MESSAGE = /^[^\r\n]*?\)\s*:\s*(.+?)(?:\s*:|\s+--|,|\.\s|\.$|$)/;

function firstLine(text: string): string {
  return (text.split(LINE_BREAK).find((line) => line.trim() !== '') ?? '').trim();
}

function reportTimeText(report: Report): string {
  return textOf(report.timestamp).trim() || textOf(objectOf(ocrObservationOf(report)?.parsed).timestamp).trim();
}

const IOS_LABEL = 'Bản iOS';

// The version with its build; a build read without a version is listed as the build, never
// as the iOS version.
function iosDetail(report: Report): PanicDetail | null {
  const info = deviceInfoOf(report);
  const version = textOf(info.ios_version);
  const build = textOf(info.ios_build);
  if (version !== '' && build !== '') return { label: IOS_LABEL, text: `iOS ${version} (${build})` };
  const line = textOf(report.os_version);
  if (line !== '' && !isIosBuild(line)) return { label: IOS_LABEL, text: line };
  if (version !== '') return { label: IOS_LABEL, text: `iOS ${version}` };
  const bare = build || line.trim();
  return bare !== '' ? { label: 'Bản dựng iOS', text: bare } : null;
}

export function panicDetailsOf(report: Report): PanicDetail[] {
  const text = evidenceTextOf(report);
  if (text.trim() === '') return [];
  const details: PanicDetail[] = [{ label: PANIC_LINE_LABEL, text: firstLine(text).slice(0, 240) }];
  const address = (label: string, pattern: RegExp) => {
    const found = pattern.exec(text);
    if (found) details.push({ label, text: found[1] });
  };
  address('caller', CALLER);
  address('pc', PC);
  address('far', FAR);
  const task = PANICKED_TASK.exec(text);
  if (task) details.push({ label: 'Tác vụ bị panic', text: `pid ${task[1]}: ${task[2].trim()}` });
  const ios = iosDetail(report);
  if (ios) details.push(ios);
  const time = reportTimeText(report);
  if (time !== '') details.push({ label: 'Thời điểm sự cố', text: time });
  return details;
}

// Without a token of the headline in any line, the panic line itself is the raw line, its
// message marked: so the box always shows the line the reading started from.
export function panicLineOf(text: string): RawLine | null {
  const line = firstLine(text).slice(0, 240);
  if (line === '') return null;
  const message = PANIC_MESSAGE.exec(line)?.[1]?.trim() ?? '';
  return { line, token: message.slice(0, 80) };
}
