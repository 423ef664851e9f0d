import { translatePhrase } from '../i18n/localization';
import { ViewFrame } from '../shell/ViewFrame';

// The panic-code lookup takes this place.
export function DorerCodeLookup() {
  return <ViewFrame name="DorerCodeLookup" title={translatePhrase('Dorer code lookup', 'Tra mã Dorer')} />;
}
