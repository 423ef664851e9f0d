// A text that holds more than one panic report (two quoted panic texts, the lines of two
// incidents, two report files one after the other): the reader merges nothing of it. Where
// the page would then say it found no panic, or that it could not read a sensor line, it says
// in one line, in its language, that the text holds more than one report and asks for one at
// a time.
import { text } from '../i18n/localization';
import { listOf, objectOf, watchdogOf, type Report } from '../knowledge/values';

// The reader's warning: the text holds several panics or incidents, and none was read.
const REPORTS_NOT_MERGED = 'MULTIPLE_DORER_OR_INCIDENT_FRAGMENTS_NOT_MERGED';
// The watchdog fields' warning: the text holds several panics, and no field was read.
const WATCHDOG_FIELDS_NOT_MERGED = 'MULTIPLE_PANICS_NO_FIELD_MERGE';

// The reader read no panic because the text holds more than one report.
export function holdsUnmergedReports(report: Report): boolean {
  return listOf(report.parse_warnings).includes(REPORTS_NOT_MERGED);
}

// The watchdog fields were left unread because the text holds more than one panic.
export function watchdogOfSeveralPanics(report: Report): boolean {
  return listOf(objectOf(watchdogOf(report)).warnings).includes(WATCHDOG_FIELDS_NOT_MERGED);
}

export function severalReportsLine(lang: string): string {
  return text(lang, 'in.severalReports');
}
