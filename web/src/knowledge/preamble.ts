// The part of a panic text before its debug tail. Readers disagree on where the tail
// begins, so each names its own markers; each list is compiled once, and each cut of one
// text is worked out once.
import { escapePattern, reportPattern } from './wording';
import { dorerTextOf, memoByText, type Report } from './values';

export function preambleCutter(markers: readonly string[]): (text: string) => string {
  const marker = reportPattern(markers.map(escapePattern).join('|'), 'i');
  return memoByText((text) => {
    const found = marker.exec(text);
    return found ? text.slice(0, found.index) : text;
  });
}

// The preamble of the page's matchers and readers.
export const dorerPreamble = preambleCutter(['debugger message:', 'backtrace', 'faulting task', 'loaded kexts:']);

// The technician hints also stop at a kext list headed as in newer reports.
export const hintPreamble = preambleCutter([
  'debugger message:',
  'backtrace:',
  'faulting task',
  'loaded kexts:',
  'kernel extensions in backtrace',
]);

// The watchdog recovery of the effective analysis reads up to the first stack.
export const watchdogPreamble = preambleCutter(['debugger message:', 'backtrace', 'faulting task']);

// The list of loaded drivers that closes a full panic text names every driver the phone had
// loaded, WiFi and storage among them, whatever the panic was: it is no evidence of the
// fault. The page's matchers read the panic text without it; drivers named in the panic
// line or the backtrace stand before it and stay evidence.
export const withoutLoadedDrivers = preambleCutter(['loaded kexts:']);

// A report's panic text as the page's matchers read it.
export function evidenceTextOf(report: Report): string {
  return withoutLoadedDrivers(dorerTextOf(report));
}
