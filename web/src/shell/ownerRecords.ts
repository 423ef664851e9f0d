// The owner pages' few records, kept in local storage: the schematic bridge note and the
// local repair notes; and the case library's records, which nothing fills yet. Every
// record is marked unverified: these are the technician's notes, never repair truth.
import { readStoredJson, type TextStorage, pageStorage } from '../storage';
import type { BridgeTexts } from './unsavedWork';

export const BRIDGE_KEY = 'vkr.dorer.bridge';
export const FEEDBACK_KEY = 'vkr.dorer.feedback';

export const SIGNAL_LIMIT = 256;
export const NOTE_LIMIT = 20_000;
export const REFERENCE_LIMIT = 256;

export interface BridgeNote {
  signal: string;
  note: string;
  verification: 'UNVERIFIED';
}

export type RepairOutcome = 'pending' | 'improved' | 'unchanged';
export const REPAIR_OUTCOMES: readonly RepairOutcome[] = ['pending', 'improved', 'unchanged'];

export interface LocalRepairNote {
  id: string;
  reference: string;
  details: string;
  outcome: string;
  recordedAt: string;
  verification: 'UNVERIFIED';
}

export type SourceClass = 'PUBLIC_LOG' | 'SYNTHETIC_TEST' | 'LOCAL_EXCERPT_ORIGIN_UNVERIFIED';
export type CaseFilter = 'all' | SourceClass;
export const CASE_FILTERS: readonly CaseFilter[] = ['all', 'PUBLIC_LOG', 'SYNTHETIC_TEST', 'LOCAL_EXCERPT_ORIGIN_UNVERIFIED'];

export interface CaseLibraryRecord {
  case_id: string;
  sha256: string;
  source_class: string;
  source_url?: string;
}

export interface MissingSourceImage {
  filename: string;
  file_id: string;
}

// No part of the program fills either list: both grids stay empty.
export const CASE_LIBRARY: readonly CaseLibraryRecord[] = [];
export const MISSING_SOURCE_IMAGES: readonly MissingSourceImage[] = [];

function textOf(value: unknown): string {
  return typeof value === 'string' ? value : '';
}

// The saved bridge note's two texts, each empty when missing or not a text.
export function readBridgeNote(storage: TextStorage | null = pageStorage()): BridgeTexts {
  const stored = readStoredJson<unknown>(BRIDGE_KEY, null, storage);
  const record = typeof stored === 'object' && stored !== null ? (stored as Record<string, unknown>) : {};
  return { signal: textOf(record.signal), note: textOf(record.note) };
}

export function bridgeNoteOf(texts: BridgeTexts): BridgeNote {
  return { signal: texts.signal, note: texts.note, verification: 'UNVERIFIED' };
}

// The stored notes: anything but an array is none, and only entries with a text reference
// and text details are kept.
export function readRepairNotes(storage: TextStorage | null = pageStorage()): LocalRepairNote[] {
  const stored = readStoredJson<unknown>(FEEDBACK_KEY, [], storage);
  if (!Array.isArray(stored)) return [];
  return stored.filter(
    (entry): entry is LocalRepairNote =>
      typeof entry === 'object' &&
      entry !== null &&
      typeof (entry as Record<string, unknown>).reference === 'string' &&
      typeof (entry as Record<string, unknown>).details === 'string',
  );
}

export interface RepairNoteForm {
  reference: string;
  details: string;
  outcome: string;
}

// A new note from the form, trimmed; null when the reference or the details are empty.
export function newRepairNote(form: RepairNoteForm, id: string, now: Date): LocalRepairNote | null {
  const reference = form.reference.trim().slice(0, REFERENCE_LIMIT);
  const details = form.details.trim().slice(0, NOTE_LIMIT);
  if (reference === '' || details === '') return null;
  return { id, reference, details, outcome: form.outcome, recordedAt: now.toISOString(), verification: 'UNVERIFIED' };
}

// The outcome's dictionary key; an outcome outside the three shows as pending.
export function outcomeKey(outcome: string): RepairOutcome {
  return (REPAIR_OUTCOMES as readonly string[]).includes(outcome) ? (outcome as RepairOutcome) : 'pending';
}

export function sourceLabelKey(sourceClass: string): 'public' | 'synthetic' | 'excerpt' {
  if (sourceClass === 'PUBLIC_LOG') return 'public';
  if (sourceClass === 'SYNTHETIC_TEST') return 'synthetic';
  return 'excerpt';
}

export function filterCases(records: readonly CaseLibraryRecord[], filter: CaseFilter): CaseLibraryRecord[] {
  return records.filter((record) => filter === 'all' || record.source_class === filter);
}
