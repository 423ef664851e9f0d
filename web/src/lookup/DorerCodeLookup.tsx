import { useTexts } from '../i18n/LanguageContext';
import { ViewFrame } from '../shell/ViewFrame';

// The panic-code lookup takes this place.
export function DorerCodeLookup() {
  const t = useTexts();
  return <ViewFrame name="DorerCodeLookup" title={t.phrase('Dorer code lookup', 'Tra mã Dorer')} />;
}
