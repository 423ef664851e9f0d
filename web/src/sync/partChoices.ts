// The parts the outcome form offers as "Part replaced": the plan's cards and the parts its
// group targets name, one choice a part, each recorded under one spelling whatever the
// page's language.
import type { Translator } from '../i18n/localization';
import { partName } from '../repair/partNames';
import { recordedParts, samePart } from '../repair/partIdentity';

// The parts of a plan, as the case card records them.
export { planParts as componentLabels, namesOnePart, samePart } from '../repair/partIdentity';

export interface PartButton {
  part: string;
  text: string;
  chosen: boolean;
}

// The form's part buttons on a page: each choice of the case's list, the part's name as the
// page's cards, group lines and steps say it, and whether it is the chosen part (under any
// of its labels).
export function partButtons(labels: readonly string[], chosen: unknown, t: Translator): PartButton[] {
  return recordedParts(labels).map((part) => ({ part, text: partName(t, part), chosen: samePart(chosen, part) }));
}
