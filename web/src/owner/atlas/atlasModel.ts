// What the atlas workspace draws, worked out from the technician inventory. The view keeps
// no copy of the store: after every change it reloads the whole inventory and derives
// everything here again, taking the newest record of each entity.
import type { MarkerRecord } from './labels';

export type AtlasRecord = Record<string, unknown> & { action?: unknown; case_ref?: unknown; entity_id?: unknown; asset_id?: unknown };

export interface AtlasAsset {
  id: string;
  board_id?: string;
  sha256?: string;
  width?: number;
  height?: number;
  [field: string]: unknown;
}

export interface AtlasBoard {
  id: string;
  model?: string;
  board_code?: string;
  revision?: string;
  [field: string]: unknown;
}

export interface Inventory {
  events: AtlasRecord[];
  assets: AtlasAsset[];
  boards: AtlasBoard[];
}

export const EMPTY_INVENTORY: Inventory = { events: [], assets: [], boards: [] };

export const CASE_KEY = 'vkr15.case';
export const ACTOR = 'LOCAL_TECHNICIAN';
export const IMPORT_BYTE_LIMIT = 64 * 1024 * 1024;

function list<T>(value: unknown): T[] {
  return Array.isArray(value) ? (value.filter((item) => typeof item === 'object' && item !== null) as T[]) : [];
}

// The reply of "manual_inventory"; anything missing reads as an empty list.
export function readInventory(reply: unknown): Inventory {
  const body = (typeof reply === 'object' && reply !== null ? reply : {}) as Record<string, unknown>;
  return { events: list(body.events), assets: list(body.assets), boards: list(body.boards) };
}

export const text = (value: unknown): string => (typeof value === 'string' ? value : '');

// The newest record of each entity among the given events, in the order of each entity's
// first record.
export function newestPerEntity(events: readonly AtlasRecord[], keyOf: (event: AtlasRecord) => string = (e) => text(e.entity_id)): AtlasRecord[] {
  const newest = new Map<string, AtlasRecord>();
  for (const event of events) {
    const key = keyOf(event);
    // Map keeps the first insertion's position when a key is set again.
    newest.set(key, event);
  }
  return [...newest.values()];
}

export function markersOfImage(events: readonly AtlasRecord[], caseRef: string, assetId: string): MarkerRecord[] {
  const ofCase = events.filter((e) => text(e.action).startsWith('manual_marker_') && e.case_ref === caseRef);
  return newestPerEntity(ofCase).filter((e) => e.deleted !== true && e.asset_id === assetId && assetId !== '') as unknown as MarkerRecord[];
}

export interface Scope {
  caseRef: string;
  model: string;
  variant: string;
  revision: string;
}

export function activePack(events: readonly AtlasRecord[], scope: Scope): AtlasRecord | null {
  let active: AtlasRecord | null = null;
  for (const e of events) {
    if (e.action === 'manual_pack_activate' && e.case_ref === scope.caseRef && e.model === scope.model && e.variant === scope.variant && e.revision === scope.revision) active = e;
  }
  return active;
}

export function imageList(events: readonly AtlasRecord[], scope: Scope): AtlasRecord[] {
  const imports = events.filter((e) => e.action === 'manual_import');
  const active = activePack(events, scope);
  if (!active) return imports;
  const ids = new Set(Array.isArray(active.asset_ids) ? active.asset_ids : []);
  return imports.filter((e) => ids.has(e.asset_id));
}

// The shapes of type "protected" in the newest annotation revision of this image and case.
export function newestAnnotation(events: readonly AtlasRecord[], caseRef: string, assetId: string): AtlasRecord | null {
  let newest: AtlasRecord | null = null;
  for (const e of events) if (e.action === 'manual_annotation_save' && e.case_ref === caseRef && e.asset_id === assetId) newest = e;
  return newest;
}

export function protectedRegions(events: readonly AtlasRecord[], caseRef: string, assetId: string): Array<{ points?: unknown }> {
  const objects = newestAnnotation(events, caseRef, assetId)?.objects;
  return list<{ type?: unknown; points?: unknown }>(objects).filter((shape) => shape.type === 'protected');
}

export type HistoryEventKey = 'annotationEvent' | 'measurement' | 'marker' | 'image';

export interface HistoryRow {
  time: string;
  event: HistoryEventKey;
  value: string;
}

function historyValue(e: AtlasRecord): string {
  for (const field of ['label', 'note', 'meter_state'] as const) {
    const value = e[field];
    if (value !== undefined && value !== null && value !== '') return String(value);
  }
  const count = Array.isArray(e.objects) ? e.objects.length : 0;
  return count > 0 ? String(count) : '—';
}

export function historyRows(events: readonly AtlasRecord[], caseRef: string): HistoryRow[] {
  return events
    .filter((e) => e.case_ref === caseRef && e.action !== 'manual_import')
    .map((e) => {
      const action = text(e.action);
      const event: HistoryEventKey = action.includes('annotation') ? 'annotationEvent' : action.includes('measure') ? 'measurement' : action.includes('marker') ? 'marker' : 'image';
      return { time: String(e.created_at ?? ''), event, value: historyValue(e) };
    });
}

// Zoom.
export const MIN_ZOOM = 0.25;
export const MAX_ZOOM = 5;

const clampZoom = (zoom: number) => Math.min(MAX_ZOOM, Math.max(MIN_ZOOM, zoom));

// The fit zoom may lie below the smallest step: a photo much wider than the viewer fits.
export function fitZoom(innerWidth: number | undefined, imageWidth: number | undefined): number {
  const inner = innerWidth && innerWidth > 0 ? innerWidth : 600;
  const image = imageWidth && imageWidth > 0 ? imageWidth : 600;
  return Math.min(1, inner / image);
}

export function stepZoom(zoom: number, direction: 1 | -1): number {
  return direction > 0 ? Math.min(MAX_ZOOM, zoom + 0.25) : Math.max(MIN_ZOOM, zoom - 0.25);
}

export function wheelZoom(zoom: number, deltaY: number): number {
  return clampZoom(zoom + (deltaY < 0 ? 0.1 : -0.1));
}

const clamp01 = (value: number) => Math.min(1, Math.max(0, value));

// A press on the canvas as fractions of the whole image; the crop clips the drawing but
// not the canvas's box, so the position stays relative to the whole image.
export function pressPoint(clientX: number, clientY: number, box: { left: number; top: number; width: number; height: number }): { x: number; y: number } {
  return { x: clamp01((clientX - box.left) / box.width), y: clamp01((clientY - box.top) / box.height) };
}

export interface PressConditions {
  primary: boolean;
  onSurface: boolean;
  rotation: number;
  label: string;
  caseRef: string;
}

export function pressCreatesMarker(p: PressConditions): boolean {
  return p.primary && p.onSurface && p.rotation === 0 && p.label.trim() !== '' && p.caseRef !== '';
}

// Import checks, before anything is sent. A failure names the code; the caller shows it.
export function importFailure(caseRef: string, file: { type: string; size: number }): string | null {
  if (caseRef.trim() === '') return 'CASE_REQUIRED';
  if ((file.type !== 'image/png' && file.type !== 'image/jpeg') || file.size > IMPORT_BYTE_LIMIT) return 'PNG_JPEG_64MB';
  return null;
}

// Measurement modes: the unit and meter state a choice sets, and what each offers.
export const MEASURE_MODES = {
  DIODE: { unit: 'V', units: ['V', 'mV'], state: 'NUMERIC', states: ['NUMERIC', 'OL'] },
  VOLTAGE: { unit: 'V', units: ['V', 'mV'], state: 'NUMERIC', states: ['NUMERIC', 'OL'] },
  RESISTANCE: { unit: 'ohm', units: ['ohm', 'kohm', 'Mohm'], state: 'NUMERIC', states: ['NUMERIC', 'OL'] },
  CONTINUITY: { unit: 'NONE', units: ['NONE'], state: 'BEEP', states: ['BEEP', 'NO_BEEP', 'OL'] },
  CURRENT: { unit: 'A', units: ['A', 'mA'], state: 'NUMERIC', states: ['NUMERIC', 'OL'] },
} as const;

export type MeasureMode = keyof typeof MEASURE_MODES;

export const IMAGE_TYPES = [
  'PHYSICAL_BOARD', 'PCB', 'PCB_LAYOUT', 'BOARDVIEW', 'SCHEMATIC', 'ANNOTATED_CIRCUIT', 'HARDWARE_SOLUTION', 'VOLTAGE_REFERENCE',
  'THERMISTOR_REFERENCE', 'CONNECTOR', 'CONNECTOR_DETAIL', 'COMPONENT_DETAIL', 'INTERPOSER', 'INTERLAYER', 'OTHER_REFERENCE',
] as const;

export function measureRequest(
  common: { case_ref: string; actor: string },
  s: { selected: string; markerB: string; mode: string; unit: string; meterState: string; value: string; note: string },
  board: AtlasBoard | undefined,
): Record<string, unknown> {
  return {
    ...common,
    marker_id: s.selected,
    marker_b: s.markerB,
    model: board?.model ?? '',
    revision: board?.revision ?? '',
    mode: s.mode,
    unit: s.unit,
    meter_state: s.meterState,
    value: s.meterState === 'NUMERIC' ? Number(s.value) : null,
    note: s.note,
    power_condition: 'UNKNOWN',
    probe_polarity: 'UNKNOWN',
  };
}
