// A disclosure whose body is drawn the first time it opens and kept after. A view built
// with it closed pays for its summary alone, and what the body holds (ticked boxes, inner
// disclosures) survives closing it again.
import type { ComponentChildren } from 'preact';
import { useState } from 'preact/hooks';

export interface DisclosureProps {
  class: string;
  testId: string;
  summary: ComponentChildren;
  children: ComponentChildren;
}

export function Disclosure({ class: className, testId, summary, children }: DisclosureProps) {
  const [opened, setOpened] = useState(false);
  return (
    // The summary's click draws the body in the same task that opens the disclosure, so no
    // frame shows it open and empty; the toggle covers an opening by other means.
    <details
      class={className}
      data-testid={testId}
      onToggle={(event) => {
        if ((event.currentTarget as HTMLDetailsElement).open) setOpened(true);
      }}
    >
      <summary onClick={() => setOpened(true)}>{summary}</summary>
      {opened && children}
    </details>
  );
}
