// The atlas workspace's state and every change it goes through. The store is the only
// record; this holds what the technician typed, the view of the current image, and the
// inventory as last loaded.
import type { ImportProgress } from './photoUpload';
import { EMPTY_INVENTORY, MEASURE_MODES, fitZoom, stepZoom, wheelZoom, type Inventory, type MeasureMode } from './atlasModel';

export interface SavedView {
  zoom: number;
  rotation: number;
  crop: number;
  scrollLeft: number;
  scrollTop: number;
}

export interface PendingScroll extends SavedView {
  assetId: string;
}

export interface AtlasState {
  readonly inventory: Inventory;
  readonly caseRef: string;
  readonly model: string;
  readonly variant: string;
  readonly revision: string;
  readonly imageType: string;
  readonly source: string;
  readonly rightsDeclared: boolean;
  readonly note: string;
  readonly label: string;
  readonly current: string;
  readonly tileMode: '' | 'TILED';
  readonly zoom: number;
  readonly rotation: number;
  readonly crop: number;
  readonly selected: string;
  readonly search: string;
  readonly overlays: boolean;
  readonly mode: MeasureMode;
  readonly unit: string;
  readonly meterState: string;
  readonly value: string;
  readonly markerB: string;
  readonly anchorSize: number;
  readonly opacity: number;
  readonly tool: string;
  readonly focus: boolean;
  readonly backStack: readonly string[];
  readonly hiddenLabels: number;
  readonly measurementShown: boolean;
  readonly error: string;
  readonly busy: boolean;
  readonly viewMemory: Readonly<Record<string, SavedView>>;
  readonly pendingScroll: PendingScroll | null;
  // While photos are imported: which one travels and how far it is.
  readonly importProgress: ImportProgress | null;
}

// Fields the inputs set as they are.
export type AtlasInput = Pick<
  AtlasState,
  | 'caseRef' | 'model' | 'variant' | 'revision' | 'imageType' | 'source' | 'rightsDeclared' | 'note' | 'label' | 'search'
  | 'overlays' | 'unit' | 'meterState' | 'value' | 'markerB' | 'anchorSize' | 'opacity' | 'tool' | 'focus' | 'hiddenLabels'
  | 'measurementShown' | 'crop'
>;

export type AtlasAction =
  | { type: 'input'; changes: Partial<AtlasInput> }
  | { type: 'inventory'; inventory: Inventory }
  | { type: 'busy'; busy: boolean }
  | { type: 'error'; error: string }
  | { type: 'importProgress'; progress: ImportProgress | null }
  // `scroll` is the scroll area's present offsets and inner width; null when no canvas.
  | { type: 'open'; assetId: string; backStep: boolean; scroll: { left: number; top: number } | null; innerWidth: number | undefined }
  | { type: 'back'; scroll: { left: number; top: number } | null; innerWidth: number | undefined }
  | { type: 'zoomStep'; direction: 1 | -1 }
  | { type: 'zoomTo'; zoom: number }
  | { type: 'wheel'; deltaY: number }
  | { type: 'fit'; innerWidth: number | undefined }
  | { type: 'rotate' }
  | { type: 'mode'; mode: MeasureMode }
  | { type: 'select'; marker: { entity_id: string; label?: unknown } | null }
  | { type: 'scrollApplied' };

export function initialAtlasState(caseRef: string): AtlasState {
  return {
    inventory: EMPTY_INVENTORY,
    caseRef,
    model: '',
    variant: 'UNKNOWN',
    revision: 'UNKNOWN',
    imageType: 'PHYSICAL_BOARD',
    source: '',
    rightsDeclared: false,
    note: '',
    label: '',
    current: '',
    tileMode: '',
    zoom: 1,
    rotation: 0,
    crop: 0,
    selected: '',
    search: '',
    overlays: true,
    mode: 'DIODE',
    unit: 'V',
    meterState: 'NUMERIC',
    value: '',
    markerB: '',
    anchorSize: 14,
    opacity: 1,
    tool: 'marker',
    focus: false,
    backStack: [],
    hiddenLabels: 0,
    measurementShown: true,
    error: '',
    busy: false,
    viewMemory: {},
    pendingScroll: null,
    importProgress: null,
  };
}

// Remembers the view of the image being left, then makes the given image current and
// restores its remembered view (or fits a first visit to the width, at most 100 %).
function openImage(state: AtlasState, assetId: string, scroll: { left: number; top: number } | null, innerWidth: number | undefined): AtlasState {
  let viewMemory = state.viewMemory;
  if (state.current !== '' && scroll) {
    viewMemory = { ...viewMemory, [state.current]: { zoom: state.zoom, rotation: state.rotation, crop: state.crop, scrollLeft: scroll.left, scrollTop: scroll.top } };
  }
  const next = { ...state, viewMemory };
  if (assetId === state.current) return next;
  if (assetId === '') return { ...next, current: '', tileMode: '' };
  const asset = state.inventory.assets.find((a) => a.id === assetId);
  if (!asset) return { ...next, current: assetId };
  const view = viewMemory[assetId] ?? { zoom: fitZoom(innerWidth, asset.width), rotation: 0, crop: 0, scrollLeft: 0, scrollTop: 0 };
  return {
    ...next,
    current: assetId,
    tileMode: 'TILED',
    zoom: view.zoom,
    rotation: view.rotation,
    crop: view.crop,
    selected: '',
    pendingScroll: { assetId, ...view },
  };
}

export function atlasReducer(state: AtlasState, action: AtlasAction): AtlasState {
  switch (action.type) {
    case 'input':
      return { ...state, ...action.changes };
    case 'inventory':
      return { ...state, inventory: action.inventory };
    case 'busy':
      return { ...state, busy: action.busy };
    case 'error':
      return { ...state, error: action.error };
    case 'importProgress':
      return { ...state, importProgress: action.progress };
    case 'open': {
      const backStack = action.backStep && state.current !== '' ? [...state.backStack, state.current] : state.backStack;
      return openImage({ ...state, backStack }, action.assetId, action.scroll, action.innerWidth);
    }
    case 'back': {
      if (state.backStack.length === 0) return state;
      const id = state.backStack[state.backStack.length - 1];
      return openImage({ ...state, backStack: state.backStack.slice(0, -1) }, id, action.scroll, action.innerWidth);
    }
    case 'zoomStep':
      return { ...state, zoom: stepZoom(state.zoom, action.direction) };
    case 'zoomTo':
      return { ...state, zoom: action.zoom };
    case 'wheel':
      return { ...state, zoom: wheelZoom(state.zoom, action.deltaY) };
    case 'fit': {
      const asset = state.inventory.assets.find((a) => a.id === state.current);
      return { ...state, zoom: fitZoom(action.innerWidth, asset?.width), rotation: 0, crop: 0 };
    }
    case 'rotate':
      return { ...state, rotation: (state.rotation + 90) % 360 };
    case 'mode': {
      const row = MEASURE_MODES[action.mode];
      return { ...state, mode: action.mode, unit: row.unit, meterState: row.state };
    }
    case 'select':
      if (!action.marker) return { ...state, selected: '' };
      return { ...state, selected: action.marker.entity_id, label: typeof action.marker.label === 'string' ? action.marker.label : '' };
    case 'scrollApplied':
      return { ...state, pendingScroll: null };
  }
}

// Whether the drawn view has caught up with a remembered one, so its scroll offsets can
// be applied before the screen is painted.
export function pendingScrollReady(state: AtlasState): PendingScroll | null {
  const p = state.pendingScroll;
  if (!p || p.assetId !== state.current) return null;
  return p.zoom === state.zoom && p.rotation === state.rotation && p.crop === state.crop ? p : null;
}
