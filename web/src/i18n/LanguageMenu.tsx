import { createPortal } from 'preact/compat';
import { useCallback, useEffect, useLayoutEffect, useRef, useState } from 'preact/hooks';
import { dataFailureOf } from '../servedData';
import { languageMenuPlacement, nextOptionIndex, type MenuPlacement } from '../shell/placement';
import { useProgramPresence } from '../shell/useProgramPresence';
import { languageFailureLine, type LanguageFailure } from './languageFailure';
import { isLanguageReady, languageList, loadLanguage } from './languages';
import { applyLanguage, phrase, text } from './localization';

export interface LanguageMenuProps {
  value: string;
  onChange: (id: string) => void;
}

// The list sits above everything the page draws, dialogs' backdrops excepted.
const MENU_LAYER = 2147483600;

export function LanguageMenu({ value, onChange }: LanguageMenuProps) {
  const [open, setOpen] = useState(false);
  const [placement, setPlacement] = useState<MenuPlacement | null>(null);
  const pickerRef = useRef<HTMLDivElement>(null);
  const buttonRef = useRef<HTMLButtonElement>(null);
  const listRef = useRef<HTMLDivElement>(null);
  const label = text(value, 'language');
  const options = languageList.filter((row) => row.available);
  // A language whose texts are still on their way, and why the last one could not come.
  const [loading, setLoading] = useState<string | null>(null);
  const [failure, setFailure] = useState<LanguageFailure | null>(null);
  const request = useRef(0);
  const presence = useProgramPresence();
  // A failure for want of a program is over once the program answers again.
  useEffect(() => {
    if (presence === 'PROGRAM_RUNNING') setFailure((was) => (was === 'PROGRAM_AWAY' ? null : was));
  }, [presence]);
  const failureLine = languageFailureLine(value, failure, presence);

  const close = useCallback((refocus: boolean) => {
    setOpen(false);
    if (refocus) buttonRef.current?.focus();
  }, []);

  const place = useCallback(() => {
    const button = buttonRef.current;
    if (!button) return;
    setPlacement(languageMenuPlacement(button.getBoundingClientRect(), { width: window.innerWidth, height: window.innerHeight }));
  }, []);

  // Position on opening and whenever the window or anything in it scrolls or resizes.
  useLayoutEffect(() => {
    if (!open) return;
    place();
    window.addEventListener('resize', place);
    window.addEventListener('scroll', place, true);
    return () => {
      window.removeEventListener('resize', place);
      window.removeEventListener('scroll', place, true);
    };
  }, [open, place]);

  // The current language's option takes the focus once the list is on screen.
  useEffect(() => {
    if (!open) return;
    const frame = requestAnimationFrame(() => {
      listRef.current?.querySelector<HTMLElement>('[aria-selected="true"]')?.focus();
    });
    return () => cancelAnimationFrame(frame);
  }, [open]);

  // A press anywhere outside the picker and the list closes it.
  useEffect(() => {
    if (!open) return;
    const onPointerDown = (event: PointerEvent) => {
      const target = event.target as Node | null;
      if (target && (pickerRef.current?.contains(target) || listRef.current?.contains(target))) return;
      setOpen(false);
    };
    document.addEventListener('pointerdown', onPointerDown, true);
    return () => document.removeEventListener('pointerdown', onPointerDown, true);
  }, [open]);

  const onKeyDown = (event: KeyboardEvent) => {
    if (event.key === 'Escape') {
      if (open) {
        event.preventDefault();
        close(true);
      }
      return;
    }
    if (!open || !listRef.current) return;
    const buttons = Array.from(listRef.current.querySelectorAll<HTMLButtonElement>('[role="option"]'));
    const current = buttons.findIndex((button) => button === document.activeElement);
    const next = nextOptionIndex(event.key, current, buttons.length);
    if (next === null) return;
    event.preventDefault();
    buttons[next].focus();
  };

  const apply = (id: string) => {
    applyLanguage(id);
    onChange(id);
  };

  // The list closes at once; a language whose texts are still on their way says so beside
  // the button. Only the newest choice counts: a language that arrives after another was
  // chosen is kept for later but not applied.
  const choose = (id: string) => {
    const mine = ++request.current;
    setFailure(null);
    close(true);
    if (isLanguageReady(id)) {
      setLoading(null);
      apply(id);
      return;
    }
    setLoading(id);
    loadLanguage(id).then(
      () => {
        if (mine !== request.current) return;
        setLoading(null);
        apply(id);
      },
      async (error: unknown) => {
        if (mine !== request.current) return;
        const why = await dataFailureOf(error);
        if (mine !== request.current) return;
        setLoading(null);
        setFailure(why);
      },
    );
  };

  return (
    <div class="vkr-language-picker" ref={pickerRef} onKeyDown={onKeyDown}>
      <button
        ref={buttonRef}
        type="button"
        class="language-button"
        data-testid="language-menu-button"
        aria-label={label}
        aria-haspopup="listbox"
        aria-expanded={open}
        aria-busy={loading !== null}
        onClick={() => setOpen((was) => !was)}
      >
        <span class="language-globe" aria-hidden="true">
          🌐
        </span>{' '}
        {label} <span aria-hidden="true">▾</span>
      </button>
      {loading !== null && (
        <span class="language-note" role="status" data-testid="language-loading">
          {phrase(value, 'Loading…', 'Đang tải…')}
        </span>
      )}
      {failureLine !== null && (
        <span class="language-note language-failure" role="alert" data-testid="language-failure">
          {failureLine}
        </span>
      )}
      {open &&
        placement &&
        createPortal(
          <div
            ref={listRef}
            role="listbox"
            aria-label={label}
            class="vkr-language-menu"
            onKeyDown={onKeyDown}
            style={{
              position: 'fixed',
              zIndex: MENU_LAYER,
              left: `${placement.left}px`,
              top: `${placement.top}px`,
              maxWidth: `${placement.width}px`,
              width: `${placement.width}px`,
              maxHeight: `${placement.height}px`,
              overflowY: 'auto',
            }}
          >
            {options.map((row) => (
              <button
                key={row.id}
                type="button"
                role="option"
                aria-selected={row.id === value}
                lang={row.id}
                class={row.id === value ? 'language-option selected' : 'language-option'}
                onClick={() => choose(row.id)}
              >
                <span class="language-native">{row.native}</span>
                <small class="language-english">{row.english}</small>
                {row.id === value && (
                  <span class="language-check" aria-hidden="true">
                    ✓
                  </span>
                )}
              </button>
            ))}
          </div>,
          document.body,
        )}
    </div>
  );
}
