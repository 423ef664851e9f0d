// The language reaches every view inside the shell from here; the shell's language state is
// its one source. The document's lang attribute only mirrors it for components outside the
// shell's tree (see applyLanguage), so nothing inside the tree waits for it to catch up.
import { createContext } from 'preact';
import { useContext } from 'preact/hooks';
import { DEFAULT_LANGUAGE } from './languages';
import { translatorFor, type Translator } from './localization';

export const LanguageContext = createContext<string>(DEFAULT_LANGUAGE);

export function useTexts(): Translator {
  return translatorFor(useContext(LanguageContext));
}
