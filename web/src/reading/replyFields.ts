// Readers of one member of a back-end reply. Every member may be missing or of another
// type; each reader answers a safe empty value instead, so views never trust a shape.
import { contentLanguage } from '../i18n/localization';

export type Fields = Readonly<Record<string, unknown>>;

export function objectOf(value: unknown): Fields | null {
  return typeof value === 'object' && value !== null && !Array.isArray(value) ? (value as Fields) : null;
}

export function textOf(value: unknown): string {
  return typeof value === 'string' ? value : '';
}

export function listOf(value: unknown): readonly unknown[] {
  return Array.isArray(value) ? value : [];
}

export function objectsOf(value: unknown): Fields[] {
  return listOf(value).map(objectOf).filter((entry): entry is Fields => entry !== null);
}

export function textsOf(value: unknown): string[] {
  return listOf(value).filter((entry): entry is string => typeof entry === 'string');
}

// A number, a text or a boolean as the page shows it; anything else is empty.
export function shownValue(value: unknown): string {
  if (typeof value === 'string') return value;
  if (typeof value === 'number' && Number.isFinite(value)) return String(value);
  if (typeof value === 'boolean') return String(value);
  return '';
}

// The form of a {vi, en} text in the content language of the interface language.
export function localisedText(value: unknown, lang: string): string {
  const texts = objectOf(value);
  return texts ? textOf(texts[contentLanguage(lang)]) : '';
}
