// A text that holds more than one panic report (two quoted panic texts, the lines of two
// incidents, two report files one after the other, a screenshot of two reports): the page
// reads no panic of it and draws no conclusion of one of the reports. Where it would say what
// the report shows, or that it found no panic, it says in one line, in its language, that the
// text holds more than one report and asks for one at a time.
import { text } from '../i18n/localization';
export { holdsSeveralReports } from '../knowledge/values';

export function severalReportsLine(lang: string): string {
  return text(lang, 'in.severalReports');
}
