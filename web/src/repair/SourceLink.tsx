import type { ComponentChildren } from 'preact';

// Addresses come from data files and replies; only web addresses become links, anything
// else (javascript:, file:, data:) stays plain text.
export function externalHref(url: unknown): string | null {
  if (typeof url !== 'string' || url === '') return null;
  try {
    const parsed = new URL(url);
    return parsed.protocol === 'http:' || parsed.protocol === 'https:' ? parsed.href : null;
  } catch {
    return null;
  }
}

export interface SourceLinkProps {
  url: unknown;
  children: ComponentChildren;
}

// A link that opens in a new window without telling the target where it came from.
export function SourceLink({ url, children }: SourceLinkProps) {
  const href = externalHref(url);
  if (href === null) return <span class="source-text">{children}</span>;
  return (
    <a href={href} target="_blank" rel="noopener noreferrer">
      {children}
    </a>
  );
}
