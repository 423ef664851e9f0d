// What the quick fix's buttons do to the repair session. The views only call these, so
// every press can be walked through in a test against the real session store.
import { requestModelPicker } from '../reading/modelPickerRequest';
import { sendWindowEvent } from '../windowEvents';
import type { PlanOutcome } from './quickFixCatalogue';
import type { QuestionAnswer, RepairAction } from './quickFixPlanner';
import {
  armSameDevice,
  patchLastTry,
  recordContextAnswer,
  recordTry,
  resetRepairSession,
  setLiveRepairContext,
  setSessionHazard,
} from './repairSession';

// The next report comes from the same phone: the analyse page is cleared and shown.
export function startSameDeviceDorer(): void {
  armSameDevice();
  sendWindowEvent('vkr-new-input');
  sendWindowEvent('vkr-go-analyze');
}

// Another phone on the bench: the session and the published context end here.
export function startNewDevice(): void {
  resetRepairSession();
  setLiveRepairContext(null);
  sendWindowEvent('vkr-new-input');
  sendWindowEvent('vkr-go-analyze');
}

export function pressOutcome(action: RepairAction, outcome: PlanOutcome): void {
  if (outcome.nav === 'NEW_DORER') return startSameDeviceDorer();
  if (outcome.nav === 'CLEAR_HAZARD') return setSessionHazard(false);
  if (outcome.nav === 'CONFIRM_MODEL') {
    // The model is chosen in the result's picker: the analyse page shows it opened.
    requestModelPicker();
    return sendWindowEvent('vkr-go-analyze');
  }
  // "Not finished watching" has no result: the same step stays.
  if (typeof outcome.result !== 'string' || outcome.result === '') return;
  const group = action.group ?? 'general';
  const label = action.label ?? action.title;
  recordTry(group, label, outcome.result, {
    actionId: action.id,
    kind: action.kind,
    ...(outcome.quality !== undefined ? { quality: outcome.quality } : {}),
  });
  sendWindowEvent('vkr-repair-action', { group, label, result: outcome.result });
}

// A question's answer: a part quality amends the newest step, a context answer is added.
export function pressAnswer(answer: QuestionAnswer): void {
  if (answer.quality !== undefined) patchLastTry({ quality: answer.quality });
  if (answer.context) recordContextAnswer(answer.context.key, answer.context.value);
}
