// How one reading joins the repair session of the phone on the bench and, while it is the
// session's latest panic, becomes the live context that the quick fix reads; a reading of
// several reports joins nothing, and the quick fix says so. The
// inspection card shows what comes of it in Vietnamese; in every other language the
// technician view runs it without the card, so that the quick fix follows each reading
// there too. The plan is the Vietnamese one: the quick fix reads its cards in Vietnamese
// and shows them in the page's language itself.
import { useEffect, useMemo, useState } from 'preact/hooks';
import { holdsSeveralReports, type Report } from '../knowledge/values';
import {
  boardOf,
  candidateNameOf,
  commercialNameOf,
  deviceInfoOf,
  dorerTextOf,
  groupCardsByPart,
  joinsRepairSession,
  modelStatusCode,
  modelStatusText,
  ocrObservationOf,
  sessionDorerFor,
  type InspectionGroup,
  type ModelStatusCode,
} from './inspectionReading';
import { InspectionHeadline, type Headline } from './inspectionHeadline';
import { planParts } from './partIdentity';
import {
  addShownDorer,
  currentRepairSession,
  setLiveRepairContext,
  setSeveralReportsShown,
  type DorerAddResult,
  type LiveRepairContext,
  type RepairSession,
} from './repairSession';
import type { TechnicianPlan } from './technicianPlan';
import { reportKeyOf } from './reportKeys';
import { useRepairStores } from './useRepairSession';

export interface RepairSessionLink {
  headline: Headline;
  info: Readonly<Record<string, unknown>>;
  model: string | null;
  board: string | null;
  panicText: string;
  // The report's key in the session; none when the reading holds no panic.
  key: string | null;
  grouped: InspectionGroup[];
  statusText: string;
  statusCode: ModelStatusCode;
  added: DorerAddResult | null;
  setAdded: (result: DorerAddResult | null) => void;
  session: RepairSession | null;
  conflict: boolean;
  // The reading is the session's latest panic: its context drives the quick fix.
  live: boolean;
  context: LiveRepairContext | null;
}

const text = (value: unknown): string => (typeof value === 'string' ? value : '');

export function useRepairSessionLink(parsed: Report, plan: TechnicianPlan): RepairSessionLink {
  useRepairStores();
  const [added, setAdded] = useState<DorerAddResult | null>(null);
  const headline = InspectionHeadline(parsed, plan);
  const info = deviceInfoOf(parsed);
  const model = text(info.model_identifier) || null;
  const board = boardOf(parsed);
  const panicText = dorerTextOf(parsed);
  const key = joinsRepairSession(parsed, headline) ? reportKeyOf(parsed) : null;
  const grouped = useMemo(() => groupCardsByPart(plan.cards, model, planParts(plan)), [plan, model]);
  const statusText = modelStatusText(parsed);
  const statusCode = modelStatusCode(parsed);

  useEffect(() => {
    const panic = key ? sessionDorerFor(parsed, headline, Date.now()) : null;
    setAdded(addShownDorer(panic && key ? { ...panic, key } : null));
  }, [key]);
  const several = holdsSeveralReports(parsed);
  useEffect(() => setSeveralReportsShown(several), [several]);

  const session = currentRepairSession();
  const conflict = added?.status === 'MODEL_CONFLICT';
  const latest = session ? session.panics[session.panics.length - 1] : null;
  const live = session !== null && !conflict && key !== null && latest?.key === key;
  const groupsKey = grouped.map((g) => g.group).join('\u0000');
  const context = useMemo<LiveRepairContext | null>(
    () =>
      live && key
        ? {
            pkey: key,
            model,
            modelName: commercialNameOf(parsed),
            modelCandidateName: candidateNameOf(parsed),
            modelSource: text(info.model_source) || null,
            modelStatus: statusCode,
            modelStatusText: statusText,
            board,
            ios: text(info.ios_version) || null,
            dorerText: panicText,
            cards: grouped,
            groupGuidance: plan.groupGuidance,
            watchdog: parsed.watchdog ?? ocrObservationOf(parsed)?.watchdog ?? null,
            alert: {
              state: headline.state,
              title: headline.title,
              value: headline.value,
              facts: headline.facts,
              summary: headline.summary,
              family: headline.family,
            },
            next: plan.next,
            at: Date.now(),
          }
        : null,
    [live, key, session?.id, model, info.model_source, groupsKey, headline.state],
  );
  useEffect(() => {
    if (context) setLiveRepairContext(context);
  }, [context]);

  return { headline, info, model, board, panicText, key, grouped, statusText, statusCode, added, setAdded, session, conflict, live, context };
}
