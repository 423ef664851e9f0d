// The region links, model packs and fault library of the atlas workspace, as what they
// read from the inventory and what they send.
import { ACTOR, newestAnnotation, newestPerEntity, text, type AtlasAsset, type AtlasRecord, type Inventory } from './atlasModel';

export interface ScopeFields {
  model: string;
  variant: string;
  revision: string;
}

export function boardOf(inv: Inventory, assetId: string) {
  const asset = inv.assets.find((a) => a.id === assetId);
  return asset ? inv.boards.find((b) => b.id === asset.board_id) : undefined;
}

// Region links.
const REGION_TYPES = new Set(['rectangle', 'protected', 'detail']);

export interface RegionShape {
  id: string;
  type: string;
  points: Array<{ x: number; y: number }>;
}

export function linkRegions(events: readonly AtlasRecord[], caseRef: string, assetId: string): RegionShape[] {
  const objects = newestAnnotation(events, caseRef, assetId)?.objects;
  if (!Array.isArray(objects)) return [];
  return objects.filter((o): o is RegionShape => typeof o === 'object' && o !== null && REGION_TYPES.has((o as RegionShape).type));
}

export function imageLinks(events: readonly AtlasRecord[], caseRef: string, assetId: string): AtlasRecord[] {
  return events.filter((e) => e.action === 'manual_image_link' && e.case_ref === caseRef && e.asset_id === assetId);
}

export function linkTargets(inv: Inventory, assetId: string): AtlasAsset[] {
  const own = boardOf(inv, assetId);
  if (!own) return [];
  return inv.assets.filter((a) => {
    if (a.id === assetId) return false;
    const board = inv.boards.find((b) => b.id === a.board_id);
    return board !== undefined && board.model === own.model && board.board_code === own.board_code && board.revision === own.revision;
  });
}

// A target's name: the title of its import (any case), else the start of its digest.
export function assetTitle(events: readonly AtlasRecord[], asset: AtlasAsset): string {
  const imported = events.find((e) => e.action === 'manual_import' && e.asset_id === asset.id && text(e.title) !== '');
  return imported ? text(imported.title) : String(asset.sha256 ?? '').slice(0, 16);
}

// The frame of a link: from the smaller to the larger corner, in image pixels.
export function linkFrame(region: unknown, width: number, height: number): { x: number; y: number; w: number; h: number } | null {
  if (!Array.isArray(region) || region.length < 2) return null;
  const [a, b] = region as Array<{ x?: unknown; y?: unknown }>;
  const xs = [Number(a?.x) * width, Number(b?.x) * width];
  const ys = [Number(a?.y) * height, Number(b?.y) * height];
  if (![...xs, ...ys].every(Number.isFinite)) return null;
  return { x: Math.min(...xs), y: Math.min(...ys), w: Math.abs(xs[1] - xs[0]), h: Math.abs(ys[1] - ys[0]) };
}

export function imageLinkRequest(caseRef: string, assetId: string, target: string, title: string, region: RegionShape): Record<string, unknown> {
  const points = region.points;
  return { case_ref: caseRef, actor: ACTOR, asset_id: assetId, target_asset_id: target, title, region: [points[0], points[points.length - 1]] };
}

// Model packs.
export const PACK_FILE_LIMIT = 32;
export const PACK_BYTE_LIMIT = 64 * 1024 * 1024;
export const PACK_RESTORE_LIMIT = 96 * 1024 * 1024;
export const THUMBNAIL_WIDTH = 160;

export const PACK_CATEGORIES = [
  'PHYSICAL_BOARD', 'PCB_LAYOUT', 'SCHEMATIC', 'ANNOTATED_CIRCUIT', 'HARDWARE_SOLUTION', 'DIODE_REFERENCE', 'THERMISTOR_REFERENCE', 'VOLTAGE_REFERENCE', 'CONNECTOR_DETAIL',
] as const;
export const PACK_VIEW_LEVELS = ['Overview', 'Mid', 'Detail', 'Legend'] as const;
export const PACK_LAYERS = ['UNKNOWN', 'SINGLE', 'UPPER', 'LOWER', 'INTERPOSER'] as const;
export const PACK_SIDES = ['UNKNOWN', 'TOP', 'BOTTOM', 'INNER', 'OUTER'] as const;

export function packVersions(events: readonly AtlasRecord[], scope: ScopeFields): AtlasRecord[] {
  return events.filter((e) => e.action === 'manual_pack_save' && e.model === scope.model && e.variant === scope.variant && e.revision === scope.revision);
}

// The whole choice is refused before any file is read: the batch limit is a text, not a code.
export function packBatchTooLarge(files: ReadonlyArray<{ size: number }>): boolean {
  return files.length > PACK_FILE_LIMIT || files.reduce((sum, f) => sum + f.size, 0) > PACK_BYTE_LIMIT;
}

// One file's check once its digest is known; a code, or null when it passes.
export function packFileFailure(type: string, digest: string, earlier: ReadonlySet<string>): string | null {
  if (type !== 'image/png' && type !== 'image/jpeg') return 'PNG_JPEG_ONLY';
  if (earlier.has(digest)) return 'DUPLICATE_IMAGE';
  return null;
}

export function thumbnailSize(width: number, height: number): { width: number; height: number } {
  return { width: THUMBNAIL_WIDTH, height: Math.max(1, Math.round((height * THUMBNAIL_WIDTH) / Math.max(1, width))) };
}

export interface PackForm {
  packId: string;
  version: string;
  category: string;
  viewLevel: string;
  layer: string;
  side: string;
  source: string;
  rightsNote: string;
  rightsDeclared: boolean;
}

export interface PackImage {
  sha256: string;
  title: string;
  base64: string;
}

export function packImportRequest(caseRef: string, scope: ScopeFields, form: PackForm, images: readonly PackImage[]): Record<string, unknown> {
  return {
    case_ref: caseRef,
    actor: ACTOR,
    schema_version: 1,
    version: form.version,
    rights_declared: form.rightsDeclared,
    pack: {
      pack_id: form.packId,
      model: scope.model,
      variant: scope.variant,
      revision: scope.revision,
      image_type: form.category,
      view_level: form.viewLevel,
      source: form.source,
      rights_note: form.rightsNote,
      layer: form.layer,
      side: form.side,
    },
    images: images.map((image) => ({
      asset: { sha256: image.sha256, title: image.title, image_type: form.category, view_level: form.viewLevel },
      base64: image.base64,
    })),
  };
}

export function packImportDisabled(busy: boolean, selected: number, caseRef: string, model: string, form: PackForm): boolean {
  return busy || selected === 0 || form.packId === '' || caseRef === '' || model === '' || form.source === '' || form.rightsNote === '' || !form.rightsDeclared;
}

// A pack file's text as the restore request: the file's fields with the four the form
// decides laid over them. Text that is not a JSON object fails with the parser's message.
export function packRestoreRequest(fileText: string, caseRef: string, version: string, rightsDeclared: boolean): Record<string, unknown> {
  const parsed: unknown = JSON.parse(fileText);
  const fields = typeof parsed === 'object' && parsed !== null && !Array.isArray(parsed) ? (parsed as Record<string, unknown>) : {};
  return { ...fields, case_ref: caseRef, actor: ACTOR, version, rights_declared: rightsDeclared };
}

// Fault library.
export const FAULT_FIELDS = ['entry_key', 'category', 'title', 'symptom', 'fault_hypothesis', 'circuit_reference', 'claimed_repair_solution', 'nets', 'provenance'] as const;
export const USAGE_SCOPES = ['PERSONAL_USE', 'INTERNAL_USE', 'PARTNER_SHARING', 'COMMERCIAL_DISTRIBUTION'] as const;

export type FaultForm = Record<(typeof FAULT_FIELDS)[number], string> & { usage_scope: string } & Record<string, unknown>;

export function emptyFaultForm(): FaultForm {
  return { entry_key: '', category: '', title: '', symptom: '', fault_hypothesis: '', circuit_reference: '', claimed_repair_solution: '', nets: '', provenance: '', usage_scope: 'PERSONAL_USE' };
}

export function splitNets(nets: string): string[] {
  return nets.split(/[;,\r\n]/).map((net) => net.trim()).filter((net) => net !== '');
}

const scopeFieldMatches = (wanted: string, value: unknown) => wanted === '' || value === wanted;

export function faultEntries(events: readonly AtlasRecord[], scope: ScopeFields, search: string): AtlasRecord[] {
  const saves = events.filter((e) => e.action === 'manual_fault_save');
  const newest = newestPerEntity(saves, (e) => [text(e.model), text(e.variant), text(e.revision), text(e.entry_key)].join('|'));
  const links = events.filter((e) => e.action === 'manual_fault_dorer_link');
  const wanted = search.toLowerCase();
  return newest.filter((entry) => {
    if (!scopeFieldMatches(scope.model, entry.model) || !scopeFieldMatches(scope.variant, entry.variant) || !scopeFieldMatches(scope.revision, entry.revision)) return false;
    const signatures = links.filter((l) => l.fault_entity === entry.entity_id).map((l) => text(l.dorer_signature));
    const nets = Array.isArray(entry.nets) ? entry.nets.map(String) : [];
    const line = [text(entry.title), text(entry.category), text(entry.symptom), ...nets, ...signatures].join(' ');
    return line.toLowerCase().includes(wanted);
  });
}

export function faultSaveRequest(form: FaultForm, caseRef: string, scope: ScopeFields, assetIds: readonly string[]): Record<string, unknown> {
  return { ...form, case_ref: caseRef, actor: ACTOR, model: scope.model, variant: scope.variant, revision: scope.revision, asset_ids: [...assetIds], nets: splitNets(form.nets) };
}

// A stored entry back in the form: every field, nets joined by "; ".
export function formFromEntry(entry: AtlasRecord): { form: FaultForm; assetIds: string[] } {
  const nets = Array.isArray(entry.nets) ? entry.nets.map(String).join('; ') : text(entry.nets);
  const form = { ...emptyFaultForm(), ...entry, nets } as FaultForm;
  for (const field of FAULT_FIELDS) if (typeof form[field] !== 'string') form[field] = String(form[field] ?? '');
  return { form, assetIds: Array.isArray(entry.asset_ids) ? entry.asset_ids.map(String) : [] };
}

export function scopeMatches(inv: Inventory, asset: AtlasAsset, scope: ScopeFields): boolean {
  const board = inv.boards.find((b) => b.id === asset.board_id);
  return board !== undefined && board.model === scope.model && board.board_code === scope.variant && board.revision === scope.revision;
}
