// The panic families that the back end's recognition and the watchdog reader name, as the
// page shows them to a technician: a short name from the language's dictionary (the keys
// "family." + the family's code in capitals). A family no dictionary knows is shown as its
// code with blanks for underscores, and no family at all as the unknown family.
import { dictionaryText } from '../i18n/localization';

export function familyText(lang: string, family: unknown): string {
  const code = typeof family === 'string' ? family.trim() : '';
  const shown = code === '' ? 'UNKNOWN' : code;
  return dictionaryText(lang, `family.${shown.toUpperCase()}`) ?? shown.replace(/_/g, ' ');
}
