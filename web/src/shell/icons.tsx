// Line drawings on a 24-unit square in the current text colour; decorative only, so they
// are hidden from assistive technology (the controls carry their own names).
import type { ComponentChildren } from 'preact';
import type { Theme } from '../storage';
import { navIconName, type NavIconName, type ViewId } from './views';

interface IconProps {
  size?: number;
  children: ComponentChildren;
}

function Icon({ size = 20, children }: IconProps) {
  return (
    <svg
      class="icon"
      width={size}
      height={size}
      viewBox="0 0 24 24"
      fill="none"
      stroke="currentColor"
      stroke-width="1.8"
      stroke-linecap="round"
      stroke-linejoin="round"
      aria-hidden="true"
      focusable="false"
    >
      {children}
    </svg>
  );
}

const NAV_DRAWINGS: Record<NavIconName, ComponentChildren> = {
  grid: (
    <>
      <rect x="3.5" y="3.5" width="7" height="7" rx="1.5" />
      <rect x="13.5" y="3.5" width="7" height="7" rx="1.5" />
      <rect x="3.5" y="13.5" width="7" height="7" rx="1.5" />
      <rect x="13.5" y="13.5" width="7" height="7" rx="1.5" />
    </>
  ),
  document: (
    <>
      <path d="M6 2.8h8.2L19 7.6V20a1.2 1.2 0 0 1-1.2 1.2H6A1.2 1.2 0 0 1 4.8 20V4A1.2 1.2 0 0 1 6 2.8z" />
      <path d="M14 2.8V8h5" />
      <path d="M8.5 12.5h7M8.5 16h5" />
    </>
  ),
  wrench: (
    <path d="M14.7 6.3a4 4 0 0 0-5.4 5.2L3.6 17.2a1.8 1.8 0 0 0 2.6 2.6l5.7-5.7a4 4 0 0 0 5.2-5.4l-2.6 2.6-2.4-.6-.6-2.4z" />
  ),
  magnifier: (
    <>
      <circle cx="10.5" cy="10.5" r="6.2" />
      <path d="M15.2 15.2 20.5 20.5" />
    </>
  ),
  layers: (
    <>
      <path d="M12 3 2.8 8 12 13l9.2-5z" />
      <path d="M2.8 12 12 17l9.2-5" />
      <path d="M2.8 16 12 21l9.2-5" />
    </>
  ),
  book: (
    <>
      <path d="M4 4.5A1.5 1.5 0 0 1 5.5 3H20v15H5.5A1.5 1.5 0 0 0 4 19.5z" />
      <path d="M4 19.5A1.5 1.5 0 0 0 5.5 21H20" />
      <path d="M8 7.5h8" />
    </>
  ),
  gear: (
    <>
      <circle cx="12" cy="12" r="3.2" />
      <path d="M19.4 15a1.7 1.7 0 0 0 .3 1.8l.1.1a2 2 0 1 1-2.8 2.8l-.1-.1a1.7 1.7 0 0 0-1.8-.3 1.7 1.7 0 0 0-1 1.5V21a2 2 0 0 1-4 0v-.1a1.7 1.7 0 0 0-1.1-1.5 1.7 1.7 0 0 0-1.8.3l-.1.1a2 2 0 1 1-2.8-2.8l.1-.1a1.7 1.7 0 0 0 .3-1.8 1.7 1.7 0 0 0-1.5-1H3a2 2 0 0 1 0-4h.1a1.7 1.7 0 0 0 1.5-1.1 1.7 1.7 0 0 0-.3-1.8l-.1-.1a2 2 0 1 1 2.8-2.8l.1.1a1.7 1.7 0 0 0 1.8.3H9a1.7 1.7 0 0 0 1-1.5V3a2 2 0 0 1 4 0v.1a1.7 1.7 0 0 0 1 1.5 1.7 1.7 0 0 0 1.8-.3l.1-.1a2 2 0 1 1 2.8 2.8l-.1.1a1.7 1.7 0 0 0-.3 1.8V9a1.7 1.7 0 0 0 1.5 1H21a2 2 0 0 1 0 4h-.1a1.7 1.7 0 0 0-1.5 1z" />
    </>
  ),
};

// The rest of the page's line drawings; with the navigation's they make one set.
const MORE_DRAWINGS = {
  chip: (
    <>
      <rect x="6" y="6" width="12" height="12" rx="2" />
      <rect x="9.5" y="9.5" width="5" height="5" rx="0.8" />
      <path d="M9 2.5V6M15 2.5V6M9 18v3.5M15 18v3.5M2.5 9H6M2.5 15H6M18 9h3.5M18 15h3.5" />
    </>
  ),
  info: (
    <>
      <circle cx="12" cy="12" r="9" />
      <path d="M12 11v5.5M12 7.6v.1" />
    </>
  ),
  help: (
    <>
      <circle cx="12" cy="12" r="9" />
      <path d="M9.4 9.3a2.7 2.7 0 0 1 5.2 1c0 1.8-2.6 2.3-2.6 4M12 17.4v.1" />
    </>
  ),
  clipboard: (
    <>
      <rect x="5" y="4.5" width="14" height="17" rx="1.8" />
      <path d="M9 4.5V3.2h6v1.3M9 3.2h6v2.6H9z" />
      <path d="M8.5 11h7M8.5 14.5h7M8.5 18h4" />
    </>
  ),
  image: (
    <>
      <rect x="3" y="4.5" width="18" height="15" rx="2" />
      <circle cx="8.5" cy="9.5" r="1.7" />
      <path d="m3.5 17.5 5.2-5 4 3.6 2.6-2.3 5.2 4.4" />
    </>
  ),
  chevron: <path d="m9 5.5 6.5 6.5L9 18.5" />,
  history: (
    <>
      <path d="M3.8 12a8.2 8.2 0 1 0 2.4-5.8" />
      <path d="M3.5 3.8v4.4h4.4" />
      <path d="M12 7.8V12l3 2" />
    </>
  ),
  shield: (
    <>
      <path d="M12 2.8 19.5 5.6v5.8c0 4.6-3.1 8.2-7.5 9.8-4.4-1.6-7.5-5.2-7.5-9.8V5.6z" />
      <path d="M12 8v5M12 16.2v.1" />
    </>
  ),
  target: (
    <>
      <circle cx="12" cy="12" r="8.8" />
      <circle cx="12" cy="12" r="5" />
      <circle cx="12" cy="12" r="1.4" />
    </>
  ),
  plus: <path d="M12 5v14M5 12h14" />,
  refresh: (
    <>
      <path d="M19.5 8.5A8 8 0 0 0 5 7.3L3.8 8.8" />
      <path d="M3.6 4.5v4.3h4.3" />
      <path d="M4.5 15.5A8 8 0 0 0 19 16.7l1.2-1.5" />
      <path d="M20.4 19.5v-4.3h-4.3" />
    </>
  ),
  imagePlus: (
    <>
      <path d="M14 4.5H5a2 2 0 0 0-2 2v11a2 2 0 0 0 2 2h14a2 2 0 0 0 2-2v-6" />
      <circle cx="8.5" cy="9.5" r="1.6" />
      <path d="m3.5 17.5 5.2-5 4 3.6 2.6-2.3 5.2 4.4" />
      <path d="M19 2.5v6M16 5.5h6" />
    </>
  ),
} satisfies Record<string, ComponentChildren>;

export type LineIconName = NavIconName | keyof typeof MORE_DRAWINGS;

const LINE_DRAWINGS: Record<LineIconName, ComponentChildren> = { ...NAV_DRAWINGS, ...MORE_DRAWINGS };

export function NavIcon({ name, size = 20 }: { name: NavIconName; size?: number }) {
  return <Icon size={size}>{NAV_DRAWINGS[name]}</Icon>;
}

export function ChipIcon({ size = 20 }: { size?: number }) {
  return <Icon size={size}>{MORE_DRAWINGS.chip}</Icon>;
}

export function InfoIcon({ size = 18 }: { size?: number }) {
  return <Icon size={size}>{MORE_DRAWINGS.info}</Icon>;
}

export function HelpIcon({ size = 18 }: { size?: number }) {
  return <Icon size={size}>{MORE_DRAWINGS.help}</Icon>;
}

// The repair views' icons: the same drawings, drawn a touch heavier, with the caller's class.
export function LineIcon({ name, size = 20, class: extra = '' }: { name: LineIconName; size?: number; class?: string }) {
  return (
    <svg
      class={extra ? `pi ${extra}` : 'pi'}
      width={size}
      height={size}
      viewBox="0 0 24 24"
      fill="none"
      stroke="currentColor"
      stroke-width="1.9"
      stroke-linecap="round"
      stroke-linejoin="round"
      aria-hidden="true"
      focusable="false"
    >
      {LINE_DRAWINGS[name]}
    </svg>
  );
}

// The icon of a navigation view, for the repair views that point at another page.
export const navIconFor = (view: ViewId): LineIconName => navIconName(view);

export function ThemeIcon({ theme, size = 18 }: { theme: Theme; size?: number }) {
  return theme === 'light' ? (
    <Icon size={size}>
      <circle cx="12" cy="12" r="4.2" />
      <path d="M12 2.5v2.2M12 19.3v2.2M2.5 12h2.2M19.3 12h2.2M5.3 5.3l1.6 1.6M17.1 17.1l1.6 1.6M5.3 18.7l1.6-1.6M17.1 6.9l1.6-1.6" />
    </Icon>
  ) : (
    <Icon size={size}>
      <path d="M20.5 14.6A8.5 8.5 0 1 1 9.4 3.5a6.8 6.8 0 0 0 11.1 11.1z" />
    </Icon>
  );
}

export function EmptyResultIcon({ size = 44 }: { size?: number }) {
  return (
    <Icon size={size}>
      <path d="M6 2.8h8.2L19 7.6V20a1.2 1.2 0 0 1-1.2 1.2H6A1.2 1.2 0 0 1 4.8 20V4A1.2 1.2 0 0 1 6 2.8z" />
      <path d="M14 2.8V8h5" />
      <circle cx="11.2" cy="13.6" r="2.8" />
      <path d="M13.3 15.7 15.6 18" />
    </Icon>
  );
}

// The brand badge: a rounded square with the letters VKR.
export function BrandMark({ size = 56 }: { size?: number }) {
  return (
    <span class="brand-mark" style={{ width: `${size}px`, height: `${size}px`, fontSize: `${Math.round(size * 0.3)}px` }} aria-hidden="true">
      VKR
    </span>
  );
}
