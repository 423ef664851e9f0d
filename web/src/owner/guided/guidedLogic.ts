// Rules of the guided measurement view: which test points may be measured, and the data a
// step form sends. The stage itself is the back end's; the view never moves it.
import { objectOf, textOf, type Fields } from '../../reading/replyFields';
import { recordsOf } from '../knowledge/knowledgeLogic';

export const TOOLS = ['DIGITAL_MULTIMETER', 'ANALOG_METER', 'BENCH_SUPPLY', 'USB_METER', 'OSCILLOSCOPE'] as const;
export const OUTCOMES = ['INCONCLUSIVE', 'REPORTED_FIXED', 'NOT_FIXED', 'RECURRENCE_OBSERVED'] as const;
export const STAGE_HEADINGS: Readonly<Record<string, string>> = { PREPARE: 'g.prepare', MEASURE: 'g.measure', AFTER: 'g.after', RECORDED: 'g.done' };
export const STEP_ACTIONS = { start: 'guided_start', prepare: 'guided_prepare', measure: 'guided_measure', finish: 'guided_finish' } as const;

export function readinessFor(inventory: Fields, pointId: string): Fields | null {
  return recordsOf(inventory, 'readiness').find((entry) => textOf(entry.point_id) === pointId) ?? null;
}

// Points with a card whose readiness is recorded and whose newest point review checked it.
export function eligiblePoints(inventory: Fields): Fields[] {
  return recordsOf(inventory, 'points').filter((point) => {
    if (!objectOf(point.guide)) return false;
    const readiness = readinessFor(inventory, textOf(point.id));
    return readiness?.ready === true && objectOf(readiness.latest_point_review)?.guide_checked === true;
  });
}

export function reportChoices(inventory: Fields): Fields[] {
  return recordsOf(inventory, 'artifacts').filter((artifact) => artifact.kind === 'dorer_full');
}

export type FormEntry = { name: string; value: string; checkbox?: boolean; checked?: boolean };

// The data of one step: named values as text (the reading as a number), every checkbox as a
// boolean, and the selection and session set last over any form value of the same name.
export function stepData(entries: readonly FormEntry[], selection: { pointId: string; report: string; sessionId: string | null }): Record<string, unknown> {
  const data: Record<string, unknown> = {};
  for (const entry of entries) {
    if (entry.checkbox) continue;
    data[entry.name] = entry.name === 'actual_value' ? Number(entry.value) : entry.value;
  }
  for (const entry of entries) if (entry.checkbox) data[entry.name] = entry.checked === true;
  data.point_id = selection.pointId;
  data.artifact_sha256 = selection.report;
  if (selection.sessionId !== null) data.session_id = selection.sessionId;
  else delete data.session_id;
  return data;
}

// Reads a form's controls in document order as entries.
export function formEntries(form: HTMLFormElement): FormEntry[] {
  const entries: FormEntry[] = [];
  for (const element of Array.from(form.elements)) {
    const control = element as HTMLInputElement;
    if (!control.name || control.type === 'submit' || control.type === 'button') continue;
    if (control.type === 'checkbox') entries.push({ name: control.name, value: '', checkbox: true, checked: control.checked });
    else entries.push({ name: control.name, value: control.value });
  }
  return entries;
}

export function photoUrl(reply: unknown): string {
  const asset = objectOf(objectOf(reply)?.asset);
  const base64 = textOf(objectOf(reply)?.base64);
  if (!asset || base64 === '') throw new Error('NOT_FOUND');
  return `data:${textOf(asset.mime)};base64,${base64}`;
}
