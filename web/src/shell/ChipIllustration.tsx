// The overview's picture: a chip on a board, drawn in the current palette. Decorative only,
// so assistive technology skips it.
const PINS = [0, 1, 2, 3, 4, 5];

export function ChipIllustration() {
  return (
    <svg class="chip-illustration" viewBox="0 0 220 160" role="presentation" aria-hidden="true" focusable="false">
      <defs>
        <linearGradient id="chip-body" x1="0" y1="0" x2="1" y2="1">
          <stop offset="0" stop-color="var(--p-pa)" stop-opacity="0.85" />
          <stop offset="1" stop-color="var(--p-pb)" stop-opacity="0.95" />
        </linearGradient>
      </defs>
      <rect x="6" y="6" width="208" height="148" rx="18" fill="none" stroke="var(--p-edge)" stroke-width="1.5" />
      <path d="M20 40h40l12 12h30M20 120h46l10-10h26M200 44h-44l-10 10h-24M200 116h-40l-12-12h-26" fill="none" stroke="var(--p-cyan)" stroke-opacity="0.55" stroke-width="1.6" stroke-linecap="round" />
      {PINS.map((pin) => (
        <g key={pin}>
          <rect x={78 + pin * 11} y={28} width="5" height="14" rx="1.5" fill="var(--p-text-3)" />
          <rect x={78 + pin * 11} y={118} width="5" height="14" rx="1.5" fill="var(--p-text-3)" />
          <rect x={58} y={52 + pin * 10} width="14" height="5" rx="1.5" fill="var(--p-text-3)" />
          <rect x={148} y={52 + pin * 10} width="14" height="5" rx="1.5" fill="var(--p-text-3)" />
        </g>
      ))}
      <rect x="72" y="42" width="76" height="76" rx="10" fill="url(#chip-body)" stroke="var(--p-cyan)" stroke-width="1.5" />
      <rect x="88" y="58" width="44" height="44" rx="6" fill="none" stroke="var(--p-btn-text)" stroke-opacity="0.6" stroke-width="1.2" />
      <circle cx="82" cy="52" r="3" fill="var(--p-green)" />
      <circle cx="30" cy="40" r="4" fill="none" stroke="var(--p-amber)" stroke-width="1.5" />
      <circle cx="190" cy="116" r="4" fill="none" stroke="var(--p-amber)" stroke-width="1.5" />
    </svg>
  );
}
