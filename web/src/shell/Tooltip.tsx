import { createPortal } from 'preact/compat';
import type { ComponentChildren } from 'preact';
import { useRef, useState } from 'preact/hooks';
import { tooltipPlacement, type TooltipPlacement } from './placement';

export interface TooltipProps {
  label: string;
  children: ComponentChildren;
}

// Shows its label beside the wrapped control on pointer entry or keyboard focus. The label
// is drawn at the end of the document body so that the header's stacking and overflow
// cannot hide it.
export function Tooltip({ label, children }: TooltipProps) {
  const anchorRef = useRef<HTMLSpanElement>(null);
  const [shownAt, setShownAt] = useState<TooltipPlacement | null>(null);

  const show = () => {
    const anchor = anchorRef.current;
    if (!anchor) return;
    setShownAt(tooltipPlacement(anchor.getBoundingClientRect(), { width: window.innerWidth, height: window.innerHeight }));
  };
  const hide = () => setShownAt(null);

  return (
    <span class="tooltip-anchor" ref={anchorRef} onPointerEnter={show} onPointerLeave={hide} onFocusIn={show} onFocusOut={hide}>
      {children}
      {shownAt &&
        label &&
        createPortal(
          <div role="tooltip" class="vkr-tooltip" style={{ position: 'fixed', left: `${shownAt.left}px`, top: `${shownAt.top}px` }}>
            {label}
          </div>,
          document.body,
        )}
    </span>
  );
}
