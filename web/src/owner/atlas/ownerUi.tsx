// Small pieces the atlas panels share: the host element they put their controls into, the
// texts of names that come from data, and the failure line.
import { useEffect, useState } from 'preact/hooks';
import { useTexts } from '../../i18n/LanguageContext';
import { dictionaryText } from '../../i18n/localization';
import { failureLineText } from './failureLines';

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

// The form in which a panel raises its own codes (with what the decoder said, where it said
// something), so that the failure line tells them from the back end's.
export const ownFailure = (code: string, detail = '') => (detail === '' ? `Error: ${code}` : `Error: ${code}: ${detail}`);

// The failure line of a panel: what went wrong and what is taken, in the page's language,
// then the panel's words ("Could not save the link:") with the code; a failure the page
// cannot say stays one line of the panel's words and its text.
export function FailureLine({ label, error, code = false, testId }: { label: string; error: string; code?: boolean; testId?: string }) {
  const t = useTexts();
  if (error === '') return null;
  const { sentence, details, coded } = failureLineText(t, error);
  const technical = details === '' ? null : code || coded ? <code>{details}</code> : details;
  return (
    <p class="error-line" role="alert" data-testid={testId}>
      {sentence !== null && <span class="failure-sentence">{sentence}</span>}
      {technical !== null && (
        <span class={sentence !== null ? 'failure-details' : undefined}>
          {label === '' ? technical : <>{label} {technical}</>}
        </span>
      )}
    </p>
  );
}

// One run at a time, dropped rather than queued: the backup panel's runner. Codes the page
// raises itself are thrown as ownFailure texts, which the failure line says as its own.
export { exclusiveRunner } from '../../backup/backupPanel';
