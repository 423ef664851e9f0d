// Where floating elements go. Both the language list and tooltips are rendered at the end
// of the document body with a fixed position, so that no scrolling or clipping container
// of the page can cut them off; these functions keep them inside the window.

export interface AnchorBox {
  left: number;
  top: number;
  right: number;
  bottom: number;
}

export interface Viewport {
  width: number;
  height: number;
}

export interface MenuPlacement {
  left: number;
  top: number;
  width: number;
  height: number;
}

const MENU_MAX_WIDTH = 290;
const MENU_MAX_HEIGHT = 280;
const MENU_EDGE = 14;

// The list is right-aligned with its button, never closer than 14 px to either side, and
// opens below the button unless it would run past the bottom of the window, in which case
// it opens above (but never above the top).
export function languageMenuPlacement(button: AnchorBox, viewport: Viewport): MenuPlacement {
  const width = Math.min(MENU_MAX_WIDTH, viewport.width - 28);
  const height = Math.min(MENU_MAX_HEIGHT, 0.6 * viewport.height);
  const left = Math.max(MENU_EDGE, Math.min(button.right - width, viewport.width - width - MENU_EDGE));
  const top = button.bottom + height + 8 < viewport.height ? button.bottom + 6 : Math.max(8, button.top - height - 6);
  return { left, top, width, height };
}

// Arrow keys wrap around the options. With no option focused (index -1), ArrowDown goes to
// the first and ArrowUp to the last; plain modular arithmetic would land ArrowUp on the
// second-to-last option.
export function nextOptionIndex(key: string, current: number, count: number): number | null {
  if (count <= 0) return null;
  switch (key) {
    case 'ArrowDown':
      return (current + 1 + count) % count;
    case 'ArrowUp':
      return current < 0 ? count - 1 : (current - 1 + count) % count;
    case 'Home':
      return 0;
    case 'End':
      return count - 1;
    default:
      return null;
  }
}

export interface TooltipPlacement {
  left: number;
  top: number;
}

// A tooltip is at most 300 px wide and keeps 12 px from the window's sides; it sits under
// its anchor unless the anchor is within 108 px of the bottom, then 90 px above the anchor.
export function tooltipPlacement(anchor: Pick<AnchorBox, 'left' | 'top' | 'bottom'>, viewport: Viewport): TooltipPlacement {
  const tipWidth = Math.min(300, viewport.width - 24);
  const left = Math.max(12, Math.min(anchor.left, viewport.width - tipWidth - 12));
  const top = anchor.bottom + 8 < viewport.height - 100 ? anchor.bottom + 8 : Math.max(12, anchor.top - 90);
  return { left, top };
}
