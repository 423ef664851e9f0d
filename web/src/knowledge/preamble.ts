// The part of a panic text before its debug tail. Readers disagree on where the tail
// begins, so each names its own markers; each list is compiled once, and each cut of one
// text is worked out once.
import { escapePattern, reportPattern } from './wording';
import { memoByText } from './values';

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
