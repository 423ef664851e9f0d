// Small pieces the atlas panels share: the host element they put their controls into, the
// texts of names that come from data, and the failure line.
import { useEffect, useState } from 'preact/hooks';
import { dictionaryText } from '../../i18n/localization';

export const HOST_ID = 'annotation-tools-host';

// The workspace's host element, found once the page is on screen: on the first render the
// workspace's own elements are not in the document yet.
export function useHostElement(): HTMLElement | null {
  const [host, setHost] = useState<HTMLElement | null>(null);
  useEffect(() => setHost(document.getElementById(HOST_ID)), []);
  return host;
}

// The dictionary text of a name built from data ("m15." + an image type); a name missing
// from every dictionary shows as itself.
export function named(lang: string, prefix: string, name: string): string {
  return dictionaryText(lang, prefix + name) ?? name;
}

// A failure's text: the back end's code as it came; a failure raised by the page as
// "Error: " and its message.
export function failureText(failure: unknown): string {
  return typeof failure === 'string' ? failure : String(failure);
}

// The form in which a panel raises its own codes, so they read like the page's errors.
export const ownFailure = (code: string) => `Error: ${code}`;

export function FailureLine({ label, error, code = false }: { label: string; error: string; code?: boolean }) {
  if (error === '') return null;
  return (
    <p class="error-line" role="alert">
      {label} {code ? <code>{error}</code> : error}
    </p>
  );
}

// One run at a time, dropped rather than queued: the backup panel's runner. Codes the page
// raises itself are thrown as ownFailure texts so that they show as "Error: CODE".
export { exclusiveRunner } from '../../backup/backupPanel';
