// Test-only entry: mounts the knowledge workspace as a host that passes the atlas page id,
// into the real page (same origin, same command bridge). The product never ships it.
import { render } from 'preact';
import { LanguageContext } from '../../src/i18n/LanguageContext';
import { loadLanguage } from '../../src/i18n/languages';
import { PrototypeKnowledgeView } from '../../src/owner/knowledge/PrototypeKnowledgeView';
import { NavigationContext } from '../../src/shell/ShellContext';

await loadLanguage('en');
const host = document.createElement('div');
host.id = 'atlas-pane-host';
document.body.replaceChildren(host);
const navigation = { view: 'atlas', ownerMode: true, navigateTo: () => {} } as unknown as Parameters<typeof NavigationContext.Provider>[0]['value'];
render(
  <LanguageContext.Provider value="en">
    <NavigationContext.Provider value={navigation}>
      <PrototypeKnowledgeView lang="en" view="atlas" admin />
    </NavigationContext.Provider>
  </LanguageContext.Provider>,
  host,
);
