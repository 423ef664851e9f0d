import { useTexts } from '../../i18n/LanguageContext';
import type { TextKey } from '../../i18n/localization';
import { useNavigation } from '../../shell/ShellContext';
import { ViewFrame } from '../../shell/ViewFrame';

// The sections by the shell's current page ("legacy-atlas" stands for the atlas page).
const SECTION_TITLES: Readonly<Record<string, TextKey>> = {
  knowledge: 'p.intro',
  research: 'r.title',
};

// Multi-log analysis and the research registry; it exists throughout owner mode and shows
// the section of the current page.
export function PrototypeKnowledgeView() {
  const t = useTexts();
  const { view: page, ownerMode: admin } = useNavigation();
  const view = page === 'atlas' ? 'legacy-atlas' : page;
  const titleKey = Object.hasOwn(SECTION_TITLES, view) ? SECTION_TITLES[view] : undefined;
  if (!titleKey || (view === 'research' && !admin)) return null;
  return <ViewFrame name="PrototypeKnowledgeView" title={t.text(titleKey)} />;
}
